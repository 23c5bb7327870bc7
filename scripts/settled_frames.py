#!/usr/bin/env python3
"""Compares the frames two host sessions of the same held-pose motion sent to
board-sim: for each held pose, the frame the platform settled on.

A frame counts as settled when no different frame followed it for
SETTLE_SECONDS; the frames in between (the host sets one axis at a time, and
the control thread may send a pose whose axes are half updated) depend on
timing and are left out. Exit status 0 when both sessions settled on the
same frames in the same order, 1 otherwise, with the differing frames and
their servo commands.

usage: settled_frames.py BOARD_LOG_A BOARD_LOG_B [MIN_POSES]
"""
import json
import sys

SETTLE_SECONDS = 0.5


def settled(path):
    frames = []
    with open(path) as log:
        for line in log:
            event = json.loads(line)
            if event.get("event") == "frame":
                frames.append(event)
    # Runs of one frame repeated, with the time each run lasted until the next.
    runs = []
    for frame in frames:
        if runs and runs[-1]["bytes"] == frame["bytes"]:
            continue
        runs.append({"bytes": frame["bytes"], "commands": frame["commands"], "t": frame["t"]})
    result = []
    for i, run in enumerate(runs):
        end = runs[i + 1]["t"] if i + 1 < len(runs) else float("inf")
        if end - run["t"] >= SETTLE_SECONDS:
            result.append(run)
    return len(frames), result


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    min_poses = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    count_a, a = settled(sys.argv[1])
    count_b, b = settled(sys.argv[2])
    print(f"frames: {count_a} and {count_b}; settled poses: {len(a)} and {len(b)}")
    ok = len(a) == len(b) and len(a) >= min_poses
    for i in range(max(len(a), len(b))):
        fa = a[i] if i < len(a) else None
        fb = b[i] if i < len(b) else None
        same = fa and fb and fa["bytes"] == fb["bytes"]
        ok = ok and bool(same)
        if not same:
            show = lambda f: f"{f['bytes']} {f['commands']}" if f else "(none)"
            print(f"  pose {i + 1}: {show(fa)}\n          {show(fb)}")
    print("settled frames equal" if ok else "settled frames DIFFER")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
