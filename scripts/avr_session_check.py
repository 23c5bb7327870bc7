#!/usr/bin/env python3
"""Checks a host session against the board's own firmware (avr-board): every
frame of the session record must come back as the six pulse widths of the
board's next period, and prints the session's figures.

The rule, per 20 ms period of the board: its six widths are the mapping
(1500 us + (command - 16383) x 889 / 16354 us, limited to 500..2500 us,
within 0.5 us) of one frame of the record, the newest whose last byte had
reached the board 1 ms before the period began (a frame that arrived in the
last millisecond may be the one instead: the firmware may still be reading
it). A period before the first frame fails. A frame that was not the newest
at any period start was superseded within its period (the board acts on the
newest frame only); the figures count them.

The frames are matched to the board's bytes by count: the detection's
3-byte request "RQM" first, then 14 bytes a frame in the record's order.
The hardware's start sends the rest pose's frame before the record's first
tick: with --start-up C1,..,C6 (its six commands, Servo1 first) up to two
frames of those commands may stand before the record's, and count as frames
like them.

usage: avr_session_check.py [--start-up C1,..,C6] RECORD.csv BOARD_LOG.jsonl
"""
import csv
import json
import sys

BYTE_S = 40e-6  # one byte on the line at 250,000 baud 8N1
MARGIN_S = 1e-3
TOLERANCE_US = 0.5


def mapped_us(command):
    us = 1500.0 + (command - 16383.0) * 889.0 / 16354.0
    return min(2500.0, max(500.0, us))


def record_frames(path):
    frames = []
    with open(path, newline="") as f:
        rows = [line for line in f if not line.startswith("#")]
    reader = csv.DictReader(rows)
    for row in reader:
        verdict = row.get("verdict", "")
        values = [row.get("Servo%d" % k, "") for k in range(1, 7)]
        if "no frame" in verdict or not all(v.strip() for v in values):
            continue
        frames.append([int(float(v)) for v in values])
    return frames


def board_events(path):
    received, periods = [], []
    with open(path) as f:
        for line in f:
            event = json.loads(line)
            if event["event"] == "received":
                received.append((event["t"], event["bytes"]))
            elif event["event"] == "period":
                periods.append((event["t"], event["widths"], event["pulses"]))
    return received, periods


def byte_end_times(received):
    """The time each byte put on the line has ended, in order."""
    ends = []
    for t, count in received:
        start = max(t, ends[-1] if ends else t)
        for i in range(count):
            ends.append(start + (i + 1) * BYTE_S)
    return ends


def percentile(values, p):
    if not values:
        return 0.0
    values = sorted(values)
    return values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]


MAX_START_UP_FRAMES = 2


def main():
    args = sys.argv[1:]
    start_up = None
    if len(args) == 4 and args[0] == "--start-up":
        start_up = [int(c) for c in args[1].split(",")]
        args = args[2:]
    if len(args) != 2 or (start_up is not None and len(start_up) != 6):
        print(__doc__)
        return 2
    recorded = record_frames(args[0])
    received, periods = board_events(args[1])
    ends = byte_end_times(received)
    failures = []
    extra = len(ends) - (3 + 14 * len(recorded))
    head = 0
    if start_up is not None and extra > 0 and extra % 14 == 0:
        head = min(extra // 14, MAX_START_UP_FRAMES)
    frames = [start_up] * head + recorded
    expected_bytes = 3 + 14 * len(frames)
    if len(ends) != expected_bytes:
        failures.append("the board received %d bytes, the record's frames and the request make %d"
                        % (len(ends), expected_bytes))
    frame_end = [ends[3 + 14 * (k + 1) - 1] if 3 + 14 * (k + 1) <= len(ends) else None
                 for k in range(len(frames))]
    shown_first = {}
    for j, (t, widths, pulses) in enumerate(periods):
        start = t - 100e-6  # the period starts 100 us before Servo1 rises
        allowed = []
        for k, end in enumerate(frame_end):
            if end is None:
                continue
            if end + MARGIN_S <= start:
                allowed = [k]
            elif end <= start:
                allowed.append(k)
        if any(p != 1 for p in pulses):
            failures.append("period %d: pulses %s, not one per servo" % (j, pulses))
        if not allowed:
            failures.append("period %d (t %.3f s): pulses before any frame" % (j, t))
            continue
        match = [k for k in allowed
                 if all(abs(w - mapped_us(c)) <= TOLERANCE_US for w, c in zip(widths, frames[k]))]
        if not match:
            k = allowed[0]
            failures.append("period %d (t %.3f s): widths %s are not frame %d's %s"
                            % (j, t, widths, k, [round(mapped_us(c), 3) for c in frames[k]]))
            continue
        shown_first.setdefault(match[0], t - frame_end[match[0]])
    latencies = list(shown_first.values())
    shown = len(shown_first)
    print("avr-board session: %d frames in the record (and %d of the start), %d periods at the "
          "board, %d frames shown, %d superseded within their period"
          % (len(recorded), head, len(periods), shown, len(frames) - shown))
    print("frame -> pulse latency (last byte at the board -> Servo1's rise): p50 %.2f ms, "
          "p99 %.2f ms, max %.2f ms" % (1e3 * percentile(latencies, 0.5),
                                        1e3 * percentile(latencies, 0.99),
                                        1e3 * percentile(latencies, 1.0)))
    if not frames or not periods:
        failures.append("no frame or no period")
    for failure in failures[:20]:
        print("  FAIL  " + failure)
    if len(failures) > 20:
        print("  ... %d more" % (len(failures) - 20))
    print("every period shows the newest whole frame: %s" % ("yes" if not failures else "NO"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
