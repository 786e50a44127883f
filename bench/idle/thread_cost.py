#!/usr/bin/env python3
"""What idle processes cost, whole and per thread, over one window.

thread_cost.py [--window SECONDS] [--goal PERCENT] [--wakeup-goal N] [--label TEXT] [--top N] NAME=PID...

All processes are measured over the same window. A process's totals count
every thread it ran inside the window, those that started and ended inside it
too: they come from `perf stat` (task-clock and context switches, counted on
the threads the window starts with and inherited by every thread they make).
Without a working perf the totals fall back to /proc: CPU from the process's
utime+stime (ended threads included, in clock ticks) and wake-ups from the
threads sampled through the window, which misses threads shorter than a
sampling step; the output says so.

Per thread, /proc: schedstat (nanoseconds on a core), voluntary context
switches (each time the thread went to sleep, so each wake-up) and
nonvoluntary ones (preempted while running: the machine's load, not a
wake-up), sampled at the start, every SAMPLE seconds and at the end; a thread
counts with the last figures it showed. Per process it prints

  NAME cpu=<percent of one core> wakeups/s=<n> preempted/s=<n> threads=<n> window=<s>s

then the CPU goal line, the wake-up goal line when --wakeup-goal is given,
its busiest threads (by wake-ups, then CPU) and what threads too short to be
sampled did, so the offender is named. --label is added to the goal lines'
names (e.g. "tray blinking").
Exit status 0 when every process met its goals, 1 otherwise, 2 on bad use.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

SAMPLE = 0.2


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
    woken = preempted = 0
    for line in status.splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            woken = int(line.split()[1])
        elif line.startswith("nonvoluntary_ctxt_switches:"):
            preempted = int(line.split()[1])
    name = (read(base + "/comm") or "?").strip()
    return name, cpu_ns, woken, preempted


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


def process_cpu_ns(pid):
    """utime + stime of the whole process, ended threads included."""
    stat = read(f"/proc/{pid}/stat")
    if stat is None:
        return None
    fields = stat.rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1e9 / os.sysconf("SC_CLK_TCK")


class Perf:
    """`perf stat` on one process for the window: its whole task-clock and switches."""

    def __init__(self, pid, window):
        self.proc = None
        if not shutil.which("perf"):
            return
        env = dict(os.environ, LC_ALL="C")
        try:
            self.proc = subprocess.Popen(
                ["perf", "stat", "-e", "task-clock,context-switches", "-p", str(pid), "--", "sleep", str(window)],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        except OSError:
            self.proc = None

    def result(self):
        """(cpu_ns, switches, seconds), or None when perf gave no figures."""
        if self.proc is None:
            return None
        _, err = self.proc.communicate()
        if self.proc.returncode != 0:
            return None
        clock = re.search(r"^\s*([\d.]+)\s+msec\s+task-clock", err, re.M)
        switches = re.search(r"^\s*(\d+)\s+context-switches", err, re.M)
        elapsed = re.search(r"^\s*([\d.]+)\s+seconds time elapsed", err, re.M)
        if not (clock and switches and elapsed):
            return None
        return float(clock.group(1)) * 1e6, int(switches.group(1)), float(elapsed.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--window", type=float, default=60)
    ap.add_argument("--goal", type=float, default=0.5)
    ap.add_argument("--wakeup-goal", type=float)
    ap.add_argument("--label", default="")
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
    # Each goal line names the state measured and its window.
    label = f", {args.label}" if args.label else ""
    label += f", over {args.window:g} s"

    perfs = {pid: Perf(pid, args.window) for _, pid in targets}
    before = {pid: process_sample(pid) for _, pid in targets}
    cpu_before = {pid: process_cpu_ns(pid) for _, pid in targets}
    # Each thread's first and last figures inside the window.
    first = {pid: dict(before[pid] or {}) for _, pid in targets}
    last = {pid: dict(before[pid] or {}) for _, pid in targets}
    t0 = time.monotonic()
    end = t0 + args.window
    while True:
        now = time.monotonic()
        if now >= end:
            break
        time.sleep(min(SAMPLE, end - now))
        for _, pid in targets:
            for tid, s in (process_sample(pid) or {}).items():
                # A thread first seen now started inside the window, from nothing.
                first[pid].setdefault(tid, (s[0], 0, 0, 0))
                last[pid][tid] = s
    after = {pid: process_sample(pid) for _, pid in targets}
    cpu_after = {pid: process_cpu_ns(pid) for _, pid in targets}
    secs = time.monotonic() - t0

    all_met = True
    for name, pid in targets:
        whole = perfs[pid].result()
        if before[pid] is None or after[pid] is None or cpu_before[pid] is None or cpu_after[pid] is None:
            print(f"{name} (pid {pid}) ended during the window: not measured")
            print(f"[goal] {name} idle CPU{label}: none (goal < {args.goal:g} %) missed")
            if args.wakeup_goal is not None:
                print(f"[goal] {name} idle wake-ups{label}: none (goal <= {args.wakeup_goal:g} /s) missed")
            all_met = False
            continue
        rows = []
        for tid, (tname, cpu0, w0, p0) in first[pid].items():
            _, cpu1, w1, p1 = last[pid][tid]
            rows.append((w1 - w0, cpu1 - cpu0, tid, tname, p1 - p0))
        seen_woken = sum(r[0] for r in rows)
        seen_preempted = sum(r[4] for r in rows)
        seen_ns = sum(r[1] for r in rows)
        # A wake-up is a thread put on a core after it slept (a voluntary
        # switch ends each sleep); a preemption of a running thread (busy
        # neighbours) is none. perf counts both, on every thread; what it saw
        # beyond the sampled threads were threads too short to sample.
        unseen = max(0, whole[1] - seen_woken - seen_preempted) if whole else 0
        if whole:
            total_ns, window = whole[0], whole[2]
            source = "perf"
        else:
            total_ns, window = cpu_after[pid] - cpu_before[pid], secs
            source = f"/proc without perf: threads shorter than {SAMPLE:g} s not counted"
        cpu = 100.0 * total_ns / 1e9 / window
        wakeups = (seen_woken + unseen) / window
        met = cpu < args.goal
        print(f"{name} cpu={cpu:.2f}% wakeups/s={wakeups:.1f} preempted/s={seen_preempted / window:.1f} "
              f"threads={len(after[pid])} window={window:.0f}s ({source})")
        print(f"[goal] {name} idle CPU{label}: {cpu:.2f} % (goal < {args.goal:g} %) {'met' if met else 'missed'}")
        if args.wakeup_goal is not None:
            wmet = wakeups <= args.wakeup_goal
            met &= wmet
            print(f"[goal] {name} idle wake-ups{label}: {wakeups:.1f} /s (goal <= {args.wakeup_goal:g} /s) "
                  f"{'met' if wmet else 'missed'}")
        all_met &= met
        rows.sort(key=lambda r: (r[0], r[1]), reverse=True)
        for woken, ns, tid, tname, preempted in rows[: args.top]:
            if woken == 0 and ns == 0:
                break
            gone = "" if tid in after[pid] else " (ended)"
            print(f"    {tname:<16} tid {tid:<8} cpu={100.0 * ns / 1e9 / secs:.3f}% wakeups/s={woken / secs:.1f} "
                  f"preempted/s={preempted / secs:.1f}{gone}")
        if args.top > 0 and unseen > 0:
            print(f"    {'(too short to sample)':<29} cpu={100.0 * max(0, total_ns - seen_ns) / 1e9 / window:.3f}% "
                  f"wakeups/s={unseen / window:.1f}")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
