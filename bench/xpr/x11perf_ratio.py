#!/usr/bin/env python3
"""x11perf on the embedded server (rootless, on a host Xvfb) against a plain Xvfb of the same
size, in the same run; then the latency from a client's drawing to the host window showing it
(draw_latency).

Usage: bench/xpr/x11perf_ratio.py [build-dir]
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/integration"))
os.environ.setdefault("TQ_BUILD_DIR", sys.argv[1] if len(sys.argv) > 1 else "build")
from tamarack_harness import HostX, Tamarack, wait_for  # noqa: E402

TESTS = ["-rect500", "-copywinwin500", "-putimage500", "-scroll500", "-aa10text"]


def rate(display, test):
    out = subprocess.run(["x11perf", "-display", display, "-repeat", "3", "-time", "2", test],
                         capture_output=True, text=True, timeout=600).stdout
    rates = [float(m) for m in re.findall(r"\(\s*([\d.]+)/sec\)", out)]
    return rates[-1] if rates else 0.0


def main():
    with HostX("1280x1024") as host, HostX("1280x1024", base=4500) as plain:
        with Tamarack(env={"DISPLAY": host.display}) as t:
            t.wait_display()
            print("%-16s %12s %12s %7s" % ("test", "embedded/s", "Xvfb/s", "ratio"))
            for test in TESTS:
                a = rate(t.display, test)
                b = rate(plain.display, test)
                print("%-16s %12.1f %12.1f %7.2f" % (test, a, b, a / b if b else 0))
            latency = os.path.join(os.path.dirname(os.path.abspath(os.environ["TQ_BUILD_DIR"] + "/x")),
                                   "bench/xpr/draw_latency")
            if os.path.exists(latency):
                subprocess.run([latency, t.display, host.display], timeout=300)


if __name__ == "__main__":
    main()
