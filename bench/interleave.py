#!/usr/bin/env python3
"""Times several runs that take turns on one core, so that they all see the same machine.

On a shared virtual machine the memory's speed moves by tens of percent within minutes, so two
runs one after the other can differ more than the builds they compare. Here every run starts
at once, stopped; then each in turn runs for one slice (25 ms by default) while the others
wait. A slice is long enough that a run finds its caches as it left them nearly always, and
short enough that every run meets the same slow and fast spells.

    interleave.py [--cpu N] [--slice MS] [--rounds R] NAME=DIR:PROGRAM ...

Each PROGRAM runs in DIR with standard input from /dev/null and its output dropped. PROGRAM
may be a command line (split as the shell splits words, no shell started) whose last word may
be "<FILE", which then gives standard input. The order of the runs turns round each round. Prints, for each NAME, its user CPU
seconds in every round and their median, then the same for its system CPU seconds:
"NAME user median round1 round2 ..." and "NAME system median ...". A run that fails stops the
whole script with its status.
"""
import argparse
import os
import shlex
import shutil
import signal
import statistics
import sys
import time


def program_path(word):
    """A program named with a folder is taken from there, any other from the PATH."""
    found = word if "/" in word else shutil.which(word)
    if found is None:
        sys.exit(f"interleave.py: {word}: not found")
    return os.path.abspath(found)


def start_stopped(directory, command, cpu):
    program, arguments, stdin = command
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(directory)
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            if stdin is not None:
                os.dup2(os.open(stdin, os.O_RDONLY), 0)
            os.sched_setaffinity(0, {cpu})
            os.kill(os.getpid(), signal.SIGSTOP)
            os.execv(program, [program] + arguments)
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        sys.exit(f"interleave.py: {program}: did not start")
    return pid


def run_slice(pid, seconds, name):
    """Lets pid run for one slice; gives its user and system seconds once it has ended, None
    before."""
    os.kill(pid, signal.SIGCONT)
    time.sleep(seconds)
    os.kill(pid, signal.SIGSTOP)
    while True:
        _, status, usage = os.wait4(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            return None
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            if os.WIFSIGNALED(status):
                sys.exit(f"interleave.py: {name}: ended by signal {os.WTERMSIG(status)}")
            if os.WEXITSTATUS(status) != 0:
                sys.exit(f"interleave.py: {name}: exit status {os.WEXITSTATUS(status)}")
            return usage.ru_utime, usage.ru_stime


def one_round(jobs, order, cpu, seconds):
    running = [(start_stopped(jobs[i][1], jobs[i][2], cpu), i) for i in order]
    times = {}
    turn = 0
    while running:
        pid, i = running[turn % len(running)]
        used = run_slice(pid, seconds, jobs[i][0])
        if used is None:
            turn += 1
        else:
            times[i] = used
            running.remove((pid, i))
    return times


def main():
    parser = argparse.ArgumentParser(description="Times runs that take turns on one core.")
    parser.add_argument("--cpu", type=int, default=min(os.sched_getaffinity(0)))
    parser.add_argument("--slice", type=float, default=25.0, help="milliseconds a turn")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("jobs", nargs="+", metavar="NAME=DIR:PROGRAM")
    args = parser.parse_args()
    jobs = []
    for given in args.jobs:
        name, _, rest = given.partition("=")
        directory, _, program = rest.partition(":")
        if not name or not directory or not program:
            sys.exit(f"interleave.py: {given}: not NAME=DIR:PROGRAM")
        words = shlex.split(program)
        stdin = None
        if len(words) > 1 and words[-1].startswith("<"):
            stdin = words.pop()[1:]
        if not words:
            sys.exit(f"interleave.py: {given}: no program")
        jobs.append((name, directory, (program_path(words[0]), words[1:], stdin)))
    seen = {}
    for r in range(args.rounds):
        order = list(range(len(jobs)))
        order = order[r % len(order):] + order[:r % len(order)]
        times = one_round(jobs, order, args.cpu, args.slice / 1000)
        for i, used in times.items():
            seen.setdefault(i, []).append(used)
        print(f"round {r + 1}: " + " ".join(f"{jobs[i][0]} {times[i][0]:.2f}" for i in range(len(jobs))),
              file=sys.stderr, flush=True)
    for kind, part in (("user", 0), ("system", 1)):
        for i, (name, _, _) in enumerate(jobs):
            used = [t[part] for t in seen[i]]
            print(name, kind, f"{statistics.median(used):.4f}", " ".join(f"{t:.4f}" for t in used))


if __name__ == "__main__":
    main()
