#!/usr/bin/env python3
"""Start-up time of `Tamarack -nostartx` to its first accepted X client connection.

Usage: DISPLAY=<host> bench/xserver/startup.py [build-dir] [runs]
"""
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/integration"))
from tamarack_harness import display_number, free_display  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
app = os.path.join(build, "Tamarack.app/Contents/MacOS/Tamarack")


def bench_display():
    """A free display number from the base the tests and benchmarks share (TQ_DISPLAY_BASE),
    so the benchmark runs beside other X servers."""
    return free_display(display_number(3000))


def accepted(n):
    """Connection set-up on the server's own socket; True once the server answers Success."""
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(2)
        s.connect("/tmp/.Tamarack/X%d" % n)
        s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
        reply = s.recv(8)
        s.close()
        return len(reply) >= 1 and reply[0] == 1
    except OSError:
        return False


times = []
for _ in range(runs):
    n = bench_display()
    with tempfile.TemporaryDirectory() as home:
        start = time.monotonic()
        p = subprocess.Popen([app, "-nostartx", ":%d" % n], env=dict(os.environ, HOME=home),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not accepted(n):
            if p.poll() is not None:
                sys.exit("Tamarack exited early")
            time.sleep(0.002)
        times.append(time.monotonic() - start)
        p.terminate()
        p.wait()
print("start-up to first accepted client: median %.1f ms, min %.1f ms, max %.1f ms over %d runs" % (
    statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, runs))
