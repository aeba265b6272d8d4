#!/usr/bin/env python3
"""Start to first window, against a hello-world window measured the same way.

Starts a throwaway Xvfb display and runs each program again and again through
first_window (bench/first_window.c: from the fork to the first drawing in its
first top-level window, reported by the DAMAGE extension), the programs in
turn and their order rotated every round, so that a busy moment of the
machine falls on all of them alike. Prints each program's median, quartiles
and its ratio to the first program's median.

    bench/startup.py                       # build/bench/hello_window against build/corvan, 61 rounds
    bench/startup.py --rounds 101 build/bench/hello_window /tmp/old/corvan build/corvan
    bench/startup.py build/bench/hello_window "build/bench/hello_window --start-screen-fonts" build/corvan

A program with arguments is given as one word, as a shell would split it.

Every program runs with its own empty cache and state folders; the program
folder of build/corvan is build/ as always (nothing is read from its database
at start). Needs Xvfb and first_window (built where libxdamage-dev is
installed). Not a test: a timing program.
"""

import argparse
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def free_display():
    for number in range(150, 250):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    sys.exit("startup: no free X display number")


def start_xvfb(number):
    server = subprocess.Popen(
        ["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            probe = subprocess.run(["xdpyinfo", "-display", f":{number}"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                return server
        if server.poll() is not None:
            break
        time.sleep(0.05)
    server.kill()
    sys.exit("startup: Xvfb did not start")


def quartiles(values):
    ordered = sorted(values)
    q = statistics.quantiles(ordered, n=4)
    return q[0], statistics.median(ordered), q[2]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=61, help="measured rounds (default 61)")
    parser.add_argument("--warmup", type=int, default=3, help="rounds left out first (default 3)")
    parser.add_argument("--build", default=os.path.join(root, "build"), help="build folder (default build/)")
    parser.add_argument("--timeout", type=int, default=20000, help="ms one start may take")
    parser.add_argument("programs", nargs="*", help="programs; the first is the yardstick")
    args = parser.parse_args()
    probe = os.path.join(args.build, "bench", "first_window")
    programs = args.programs or [os.path.join(args.build, "bench", "hello_window"), os.path.join(args.build, "corvan")]
    for program in [probe] + [shlex.split(p)[0] for p in programs]:
        if not os.access(program, os.X_OK):
            sys.exit(f"startup: {program} is missing (build it; first_window needs libxdamage-dev)")
    if not shutil.which("Xvfb") or not shutil.which("xdpyinfo"):
        sys.exit("startup: needs Xvfb and xdpyinfo (packages xvfb, x11-utils)")

    number = free_display()
    server = start_xvfb(number)
    scratch = tempfile.mkdtemp(prefix="corvan-startup-")
    painted = {p: [] for p in programs}
    mapped = {p: [] for p in programs}
    try:
        for round_number in range(args.warmup + args.rounds):
            shift = round_number % len(programs)
            for program in programs[shift:] + programs[:shift]:
                home = os.path.join(scratch, str(programs.index(program)))
                os.makedirs(home, exist_ok=True)
                env = dict(os.environ, DISPLAY=f":{number}", XDG_CACHE_HOME=os.path.join(home, "cache"),
                           XDG_STATE_HOME=os.path.join(home, "state"))
                env.pop("WAYLAND_DISPLAY", None)
                env.pop("QT_QPA_PLATFORM", None)
                run = subprocess.run([probe, "--timeout", str(args.timeout)] + shlex.split(program), env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     timeout=args.timeout / 1000 + 30)
                if run.returncode != 0:
                    sys.exit(f"startup: {program}: {run.stderr.strip()}")
                when_mapped, when_painted = (float(x) for x in run.stdout.split())
                if round_number >= args.warmup:
                    mapped[program].append(when_mapped)
                    painted[program].append(when_painted)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=20)
        shutil.rmtree(scratch, ignore_errors=True)

    yardstick = statistics.median(painted[programs[0]])
    print(f"start to first window (first drawing), {args.rounds} rounds after {args.warmup} left out, "
          f"programs in turn; ms from the fork")
    for program in programs:
        low, middle, high = quartiles(painted[program])
        print(f"  {program}: median {middle:.1f} ms (quartiles {low:.1f} .. {high:.1f}; "
              f"mapped at {statistics.median(mapped[program]):.1f}), {middle / yardstick:.2f} x the first")


if __name__ == "__main__":
    main()
