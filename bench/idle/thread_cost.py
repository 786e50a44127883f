#!/usr/bin/env python3
"""What idle processes cost, whole and per thread, over one window.

thread_cost.py [--window SECONDS] [--goal PERCENT] [--top N] NAME=PID...

All processes are sampled together at the start and the end of the window.
CPU time comes from each thread's schedstat (nanoseconds on a core), wake-ups
from its voluntary and nonvoluntary context switches (each time the thread
was taken off a core, so each time it had run). Per process it prints

  NAME cpu=<percent of one core> wakeups/s=<n> window=<s>s goal=<<goal>% met|missed

then its busiest threads (by wake-ups, then CPU), so the offender is named.
Threads that started or ended inside the window count with what they showed.
Exit status 0 when every process met the goal, 1 otherwise, 2 on bad use.
"""
import argparse
import os
import sys
import time


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def thread_sample(pid, tid):
    base = f"/proc/{pid}/task/{tid}"
    sched = read(base + "/schedstat")
    status = read(base + "/status")
    if sched is None or status is None:
        return None
    cpu_ns = int(sched.split()[0])
    switches = 0
    for line in status.splitlines():
        if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
            switches += int(line.split()[1])
    name = (read(base + "/comm") or "?").strip()
    return name, cpu_ns, switches


def process_sample(pid):
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    for tid in tids:
        s = thread_sample(pid, tid)
        if s:
            threads[int(tid)] = s
    return threads


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--window", type=float, default=60)
    ap.add_argument("--goal", type=float, default=0.5)
    ap.add_argument("--top", type=int, default=5)
    ap.add_argument("targets", nargs="+")
    args = ap.parse_args()
    targets = []
    for t in args.targets:
        name, _, pid = t.partition("=")
        if not pid.isdigit():
            print(f"thread_cost: not NAME=PID: {t}", file=sys.stderr)
            return 2
        targets.append((name, int(pid)))

    before = {pid: process_sample(pid) for _, pid in targets}
    t0 = time.monotonic()
    time.sleep(args.window)
    after = {pid: process_sample(pid) for _, pid in targets}
    secs = time.monotonic() - t0

    all_met = True
    for name, pid in targets:
        b, a = before[pid], after[pid]
        if b is None or a is None:
            print(f"{name} (pid {pid}) ended during the window: not measured")
            print(f"[goal] {name} idle CPU: none (goal < {args.goal:g} %) missed")
            all_met = False
            continue
        rows = []
        for tid in set(b) | set(a):
            tname = (a.get(tid) or b.get(tid))[0]
            cpu0, sw0 = (b[tid][1], b[tid][2]) if tid in b else (0, 0)
            # A thread gone by the end counts with what it showed at the start only.
            cpu1, sw1 = (a[tid][1], a[tid][2]) if tid in a else (cpu0, sw0)
            rows.append((sw1 - sw0, cpu1 - cpu0, tid, tname))
        cpu = 100.0 * sum(r[1] for r in rows) / 1e9 / secs
        wakeups = sum(r[0] for r in rows) / secs
        met = cpu < args.goal
        all_met &= met
        print(f"{name} cpu={cpu:.2f}% wakeups/s={wakeups:.1f} threads={len(a)} window={secs:.0f}s")
        print(f"[goal] {name} idle CPU: {cpu:.2f} % (goal < {args.goal:g} %) {'met' if met else 'missed'}")
        rows.sort(key=lambda r: (r[0], r[1]), reverse=True)
        for sw, ns, tid, tname in rows[: args.top]:
            if sw == 0 and ns == 0:
                break
            print(f"    {tname:<16} tid {tid:<8} cpu={100.0 * ns / 1e9 / secs:.3f}% wakeups/s={sw / secs:.1f}")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
