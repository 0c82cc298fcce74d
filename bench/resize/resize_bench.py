#!/usr/bin/env python3
"""Resize of a 1000x800 window by one pixel, 100 times: the median step on Tamarack (rootless,
on a private host Xvfb) and on a plain Xvfb of the same size, in one run.

    bench/resize/resize_bench.py BUILD [runs]
"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../tests/integration"))
from tamarack_harness import HostX, Tamarack, free_display, wait_for, x_answers  # noqa: E402


def steps(tool, display):
    out = subprocess.run([tool, "100"], env=dict(os.environ, DISPLAY=display), capture_output=True,
                         text=True, timeout=300).stdout.split()
    return {k: v for k, v in (f.split("=") for f in out)}


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    tool = os.path.join(build, "bench/resize/bench_resize_steps")
    os.environ["TQ_BUILD_DIR"] = build
    n = free_display(5600 + os.getpid() % 300)
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_for(lambda: x_answers(":%d" % n), 30)
        with HostX(size="1920x1080") as host, Tamarack(env={"DISPLAY": host.display}) as t:
            t.wait_display()
            for r in range(runs):   # interleaved: the machine's load hits both alike
                a, b = steps(tool, t.display), steps(tool, ":%d" % n)
                print("run %d: Tamarack median %s ms (p90 %s), Xvfb median %s ms (p90 %s)"
                      % (r + 1, a["median_ms"], a["p90_ms"], b["median_ms"], b["p90_ms"]))
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
