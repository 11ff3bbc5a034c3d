#!/usr/bin/env python3
"""Per-block turnaround figures of traced backups, side by side.

Usage: trace_figures.py BAUD NAME EDITOR_TRACE UNIT_TRACE [NAME EDITOR_TRACE UNIT_TRACE ...]

Each trace has one line per message: direction, command (hex), length, and the
microseconds of its first and last byte (qsr-tool backup --trace on the
editor's side: out, in; qsr-tool emulate --trace on the unit's: rx, in, out).
A block request (50) or a send request (52) is paired with the next block (10)
that comes back; the k-th request on the editor's side is the k-th the unit
read.
"""
import statistics
import sys

REQUESTS = {0x50, 0x52}
BLOCK = 0x10


def read(path):
    out = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 5:
                continue
            d, cmd, n, first, last = parts[0], int(parts[1], 16), int(parts[2]), int(parts[3]), int(parts[4])
            out.setdefault(d, []).append((cmd, n, first, last))
    return out


def pair(requests, answers):
    """For each request the first answer whose last byte comes after it."""
    pairs, j = [], 0
    for r in requests:
        while j < len(answers) and answers[j][3] < r[3]:
            j += 1
        if j == len(answers):
            break
        pairs.append((r, answers[j]))
        j += 1
    return pairs


def figures(baud, editor_path, unit_path):
    ed, unit = read(editor_path), read(unit_path)
    byte_us = 10e6 / baud
    e_req = [m for m in ed.get("out", []) if m[0] in REQUESTS]
    e_blk = [m for m in ed.get("in", []) if m[0] == BLOCK]
    u_rx = [m for m in unit.get("rx", []) if m[0] in REQUESTS]
    u_in = [m for m in unit.get("in", []) if m[0] in REQUESTS]
    u_out = [m for m in unit.get("out", []) if m[0] == BLOCK]
    e_pairs = pair(e_req, e_blk)
    u_pairs = pair(u_in, u_out)
    f = {k: [] for k in ("turnaround", "over the line's time", "request to the unit", "request on the line",
                         "unit to its answer", "block on the line", "block's end to the editor",
                         "block's end to the next request")}
    for k, (req, blk) in enumerate(e_pairs):
        ideal = (req[1] + blk[1]) * byte_us
        f["turnaround"].append(blk[3] - req[3])
        f["over the line's time"].append(blk[3] - req[3] - ideal)
        if k + 1 < len(e_req):
            f["block's end to the next request"].append(e_req[k + 1][3] - blk[3])
        if k < len(u_rx) and k < len(u_pairs):
            uin, uout = u_pairs[k]
            f["request to the unit"].append(u_rx[k][3] - req[3])
            f["request on the line"].append(uin[3] - u_rx[k][3])
            f["unit to its answer"].append(uout[2] - uin[3])
            f["block on the line"].append(uout[3] - uout[2])
            f["block's end to the editor"].append(blk[3] - uout[3])
    return len(e_pairs), f


def p90(values):
    s = sorted(values)
    return s[min(len(s) - 1, int(0.9 * (len(s) - 1) + 0.5))]


def main():
    baud = int(sys.argv[1])
    runs = []
    args = sys.argv[2:]
    for i in range(0, len(args) - 2, 3):
        runs.append((args[i],) + figures(baud, args[i + 1], args[i + 2]))
    head = "%-34s" % "per block, ms (median / p90 / sum s)"
    for name, n, _ in runs:
        head += " | %-28s" % ("%s, %d blocks" % (name, n))
    print(head)
    for key in runs[0][2]:
        row = "%-34s" % key
        for _, _, f in runs:
            v = f[key]
            row += " | %-28s" % ("%8.2f %8.2f %7.2f" % (statistics.median(v) / 1000, p90(v) / 1000, sum(v) / 1e6)
                                  if v else "-")
        print(row)


if __name__ == "__main__":
    main()
