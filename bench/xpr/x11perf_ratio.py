#!/usr/bin/env python3
"""x11perf on the embedded server (rootless, on a host Xvfb) against a plain Xvfb of the same
size, in the same run, the two servers interleaved and each op repeated (the median counts);
then the latency from a client's drawing to the host window showing it (draw_latency), and the
memory Tamarack takes for 20 xterms.

Usage: bench/xpr/x11perf_ratio.py [build-dir] [rounds] [tests, comma-separated]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/integration"))
os.environ.setdefault("TQ_BUILD_DIR", sys.argv[1] if len(sys.argv) > 1 else "build")
from tamarack_harness import HostX, Tamarack, display_number, wait_for  # noqa: E402

TESTS = ["-rect500", "-fcircle100", "-ftext", "-line500", "-copywinwin500", "-copypixwin500",
         "-copywinpix500", "-putimage500", "-shmput500", "-scroll500", "-aa10text", "-popup",
         "-move", "-resize", "-circulate"]
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
if len(sys.argv) > 3:
    TESTS = sys.argv[3].split(",")


def rate(display, test):
    out = subprocess.run(["x11perf", "-display", display, "-repeat", "1", "-time", "1", test],
                         capture_output=True, text=True, timeout=600).stdout
    rates = [float(m) for m in re.findall(r"\(\s*([\d.]+)/sec\)", out)]
    return rates[-1] if rates else 0.0


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def memory(t):
    """Tamarack's resident memory idle and with 20 xterms open."""
    if not shutil.which("xterm"):
        return
    time.sleep(1)
    idle = rss_kb(t.proc.pid)
    env = dict(os.environ, DISPLAY=t.display)
    terms = [subprocess.Popen(["xterm", "-geometry", "80x24+%d+%d" % (20 * i, 15 * i)], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for i in range(20)]
    time.sleep(5)
    loaded = rss_kb(t.proc.pid)
    for p in terms:
        p.terminate()
    for p in terms:
        p.wait(30)
    print("memory: idle %.1f MB, with 20 xterms %.1f MB, %.1f MB more (%.2f MB per xterm)" %
          (idle / 1024, loaded / 1024, (loaded - idle) / 1024, (loaded - idle) / 1024 / 20))


def main():
    with HostX("1280x1024") as host, HostX("1280x1024", base=display_number(1500)) as plain:
        with Tamarack(env={"DISPLAY": host.display}) as t:
            t.wait_display()
            print("%-16s %12s %12s %7s   (median of %d interleaved rounds)" %
                  ("test", "embedded/s", "Xvfb/s", "ratio", ROUNDS))
            for test in TESTS:
                a, b = [], []
                for _ in range(ROUNDS):
                    a.append(rate(t.display, test))
                    b.append(rate(plain.display, test))
                ma, mb = statistics.median(a), statistics.median(b)
                print("%-16s %12.1f %12.1f %7.2f" % (test, ma, mb, ma / mb if mb else 0))
            latency = os.path.join(os.path.dirname(os.path.abspath(os.environ["TQ_BUILD_DIR"] + "/x")),
                                   "bench/xpr/draw_latency")
            if os.path.exists(latency):
                subprocess.run([latency, t.display, host.display], timeout=300)
            memory(t)


if __name__ == "__main__":
    main()
