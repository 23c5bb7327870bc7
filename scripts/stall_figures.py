#!/usr/bin/env python3
"""Figures of one stalled-board run of `tavo-link-bench stall` against
board-sim with --stop-reading-after and --resume-reading-after.

Prints:
- the time from the stall (board-sim stops reading) to the first frame the
  link did not take, which is when the status line says "Controller not
  answering";
- the time from the resume (board-sim reads again) to the first frame the
  link takes whole again;
- the frames at the board that arrived after the resume, and the age of the
  oldest of them (arrival at the board minus the bench's write);
- spliced frames: frames at the board whose bytes are no frame the bench
  made, and bytes the board could not place in any frame ("garbage");
- frames the bench logged as taken whole that never reached the board.

Times are of the raw monotonic clock, which both programs log ("raw").

usage: stall_figures.py BENCH_LOG BOARD_LOG
"""
import json
import sys


def lines(path):
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                yield json.loads(line)


def main():
    bench = list(lines(sys.argv[1]))
    board = list(lines(sys.argv[2]))
    stall = next(e["raw"] for e in board if e["event"] == "stopped-reading")
    resume = next(e["raw"] for e in board if e["event"] == "resumed-reading")
    sent = {}
    for b in bench:
        sent.setdefault(b["bytes"], b)
    frames = [e for e in board if e["event"] == "frame"]
    garbage = sum(e["bytes"] for e in board if e["event"] == "garbage")

    refused = [b for b in bench if b["raw"] >= stall and not b["written"]]
    shown = refused[0]["raw"] - stall if refused else None
    back = [b for b in bench if b["raw"] >= resume and b["written"]]
    again = back[0]["raw"] - resume if back else None

    spliced = [e for e in frames if e["bytes"] not in sent]
    after = [e for e in frames if e["raw"] >= resume and e["bytes"] in sent]
    ages = [e["raw"] - sent[e["bytes"]]["raw"] for e in after]
    before = [e["raw"] - sent[e["bytes"]]["raw"] for e in frames
              if e["raw"] < stall and e["bytes"] in sent]
    received = {e["bytes"] for e in frames}
    lost = [b for b in bench if b["written"] and b["bytes"] not in received]

    def ms(v):
        return "never" if v is None else "%.0f ms" % (1000 * v)

    print("stall %.1f s (board-sim stopped reading for that long)" % (resume - stall))
    print("frames made %d, taken whole %d" % (len(bench), sum(b["written"] for b in bench)))
    print("frame age at the board before the stall: median %s" %
          (ms(sorted(before)[len(before) // 2]) if before else "none"))
    print("stall to status change: %s" % ms(shown))
    if refused:
        print("  first refused frame: %s" % refused[0]["failure"])
    print("resume to first frame taken: %s" % ms(again))
    print("frames at the board after the resume: %d; oldest %s" %
          (len(after), ms(max(ages)) if ages else "none"))
    print("frames older than 100 ms after the resume: %d" % sum(a > 0.1 for a in ages))
    print("spliced frames at the board: %d (bytes in no frame: %d)" % (len(spliced), garbage))
    for e in spliced[:3]:
        print("  %s" % e["bytes"])
    print("frames taken whole that never reached the board: %d" % len(lost))


if __name__ == "__main__":
    main()
