#!/usr/bin/env python3
"""The arithmetic of the 32-bit product against the native build's.

  solve_parity.py poses FILE [COUNT]      writes COUNT varied poses (default 5000)
  solve_parity.py compare NATIVE I686     compares two `tavo-solve --json` outputs

The poses are drawn with a fixed seed: small and large moves on every axis,
single axes at the edge of the reach, and runs of small steps, so that
accepted and refused poses both occur in numbers. Both programs solve the
same file in one run each, one pose after the other.

compare: every pose must have the same verdict, status text, servo commands
and frame bytes in both; the printed angles and lengths may differ in their
last printed digit only (both builds compute in SSE2 doubles, but their
mathematical libraries are not the same). Exit status 0 when they agree,
1 with every difference listed otherwise.
"""
import json
import random
import sys

AXES = ("yaw", "pitch", "roll", "sway", "surge", "heave")
# Half-widths of the moderate moves: degrees for the rotations, cm for the
# translations.
MODERATE = (25.0, 20.0, 20.0, 8.0, 8.0, 8.0)
# Single-axis sweeps through the edge of the reach.
EDGE = (60.0, 45.0, 45.0, 20.0, 20.0, 20.0)
# A difference in a printed angle or length that is only a rounding of the
# last of its four printed decimals.
LAST_DIGIT = 1.5e-4


def write_poses(path, count):
    rng = random.Random(20)
    poses = []
    while len(poses) < count:
        kind = rng.random()
        if kind < 0.5:
            poses.append([rng.uniform(-w, w) for w in MODERATE])
        elif kind < 0.75:
            pose = [0.0] * 6
            k = rng.randrange(6)
            pose[k] = rng.uniform(-EDGE[k], EDGE[k])
            poses.append(pose)
        else:
            # A run of small steps from a moderate pose.
            pose = [rng.uniform(-w / 2, w / 2) for w in MODERATE]
            for _ in range(20):
                pose = [v + rng.uniform(-0.3, 0.3) for v in pose]
                poses.append(list(pose))
    with open(path, "w") as out:
        for pose in poses[:count]:
            out.write(" ".join(f"{v:.6f}" for v in pose) + "\n")


def results(path):
    with open(path, encoding="latin-1") as f:
        return [json.loads(line) for line in f.read().replace("\r", "").splitlines() if line]


def compare(native_path, i686_path):
    native, i686 = results(native_path), results(i686_path)
    problems = []
    if len(native) != len(i686) or not native:
        problems.append(f"{len(native)} results natively, {len(i686)} from the 32-bit product")
    largest = 0.0
    for n, (a, b) in enumerate(zip(native, i686), start=1):
        for key in ("pose", "accepted", "status", "commands", "frame"):
            if a.get(key) != b.get(key):
                problems.append(f"pose {n}: {key} {a.get(key)} natively, {b.get(key)} on i686"
                                f" (pose {a.get('pose')})")
        for key in ("servoAngleDeg", "kneeAngleDeg", "legLength"):
            for x, y in zip(a.get(key) or [], b.get(key) or []):
                if (x is None) != (y is None):
                    problems.append(f"pose {n}: {key} {a.get(key)} natively, {b.get(key)} on i686")
                elif x is not None:
                    largest = max(largest, abs(x - y))
    if largest > LAST_DIGIT:
        problems.append(f"a printed angle or length differs by {largest:g}, more than its last digit")
    accepted = sum(1 for r in native if r.get("accepted"))
    for p in problems[:40]:
        print("  " + p)
    if len(problems) > 40:
        print(f"  ... and {len(problems) - 40} more")
    verdict = "the same" if not problems else f"{len(problems)} DIFFERENCES"
    print(f"solve parity: {len(native)} poses ({accepted} accepted, {len(native) - accepted} refused):"
          f" verdicts, statuses, commands and frames {verdict}; largest difference of a printed"
          f" angle or length {largest:g}")
    return 0 if not problems else 1


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "poses":
        write_poses(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 5000)
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
