#!/usr/bin/env python3
"""Writes example.txt, the motion of the main command: 20 s at 60 Hz.

Each line holds six fractions of full host deflection (yaw pitch roll sway
surge heave, -1..1). The motion first takes every axis alone through one
smooth swing each way, then all six together in a gentle drive, and ends at
rest. The amplitudes keep every pose inside the built-in design's reach at
the default intensities with a margin (the native test MotionReach solves
every line).
"""
import math
import sys

RATE = 60  # lines a second
# Fraction of full deflection of each axis when it swings alone: at the
# default intensities 24 deg yaw, 17.5 deg pitch and roll, 17.5 cm sway and
# surge, 10.5 cm heave.
ALONE = [0.8, 0.7, 0.7, 0.7, 0.7, 0.7]
ALONE_SECONDS = 2.5
# All axes together: amplitude and period (s) of each.
TOGETHER = [(0.3, 3.1), (0.3, 2.3), (0.3, 1.9), (0.3, 2.7), (0.3, 3.7), (0.3, 1.3)]
TOGETHER_SECONDS = 3.0
REST_SECONDS = 1.0


def ease(t):
    """0 at t=0 and t=1, 1 in the middle, smooth at both ends."""
    return math.sin(math.pi * t) ** 2


def lines():
    out = []
    for _ in range(int(REST_SECONDS * RATE / 2)):
        out.append([0.0] * 6)
    n = int(ALONE_SECONDS * RATE)
    for axis in range(6):
        for k in range(n):
            t = k / n
            row = [0.0] * 6
            # One full swing each way, from rest back to rest.
            row[axis] = ALONE[axis] * math.sin(2 * math.pi * t)
            out.append(row)
    n = int(TOGETHER_SECONDS * RATE)
    for k in range(n):
        t = k / n
        env = ease(t)
        out.append([a * env * math.sin(2 * math.pi * k / RATE / p) for a, p in TOGETHER])
    while len(out) < 20 * RATE:
        out.append([0.0] * 6)
    return out


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "example.txt"
    with open(path, "w") as f:
        f.write("# Example motion for tavo-host --run: 20 s at 60 Hz.\n")
        f.write("# yaw pitch roll sway surge heave, each a fraction of full deflection (-1..1).\n")
        f.write("# Every axis alone, then all six together; written by make_example.py.\n")
        for row in lines():
            f.write(" ".join("%.4f" % (v + 0.0) for v in row) + "\n")


if __name__ == "__main__":
    main()
