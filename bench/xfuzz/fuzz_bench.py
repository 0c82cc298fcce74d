#!/usr/bin/env python3
"""The long protocol-fuzz run: the same seeded request stream against Tamarack (rootless, on a
private host Xvfb) and against a plain Xvfb, in one run. Reports requests per second for each,
the fuzzer's own share of a CPU (it must not be the bottleneck), the worst round trip and
whether the server survived.

    bench/xfuzz/fuzz_bench.py BUILD [--requests N] [--seed S] [--app PATH] [--only tamarack]
                              [--stall-ms MS] [--seconds S]

--app runs another Tamarack binary (for instance one built with AddressSanitizer); its log is
kept and searched for sanitizer reports.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../tests/integration"))
from tamarack_harness import HostX, Tamarack, free_display, wait_for, x_answers  # noqa: E402


def fuzz(xfuzz, display, requests, seed, limit, seconds):
    out = subprocess.run([xfuzz, "-d", display, "-s", str(seed), "-n", str(requests), "-q",
                          "-l", str(limit), "-t", str(seconds)],
                         capture_output=True, text=True)
    fields = dict(kv.split("=") for kv in out.stdout.strip().splitlines()[-1].split()) if out.stdout else {}
    return out.returncode, fields, out.stderr


def report(name, status, f, extra=""):
    secs = float(f.get("seconds", 0)) or 1
    print("%-9s status=%s requests=%s rate=%s/s fuzzer_cpu=%.0f%% worst_round_trip=%s ms "
          "connections=%s errors=%s%s" % (name, status, f.get("requests"), f.get("rate"),
                                        100 * float(f.get("fuzzer_cpu", 0)) / secs,
                                        f.get("worst_round_trip_ms"), f.get("connections"),
                                        f.get("errors"), extra))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--requests", type=int, default=200000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--app")
    ap.add_argument("--only", choices=["tamarack", "xvfb"])
    ap.add_argument("--stall-ms", type=int, default=5000, help="a round trip slower than this ends the run")
    ap.add_argument("--seconds", type=float, default=0, help="end the run after this long")
    a = ap.parse_args()
    xfuzz = os.path.join(a.build, "tests/integration/hostile/xfuzz")
    if a.app:
        os.environ["TQ_APP"] = os.path.abspath(a.app)
    else:
        os.environ["TQ_BUILD_DIR"] = os.path.abspath(a.build)

    if a.only != "tamarack":
        n = free_display(5000 + os.getpid() % 500)
        xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            assert wait_for(lambda: x_answers(":%d" % n), 30)
            status, f, err = fuzz(xfuzz, ":%d" % n, a.requests, a.seed, a.stall_ms, a.seconds)
            report("Xvfb", status, f)
        finally:
            xvfb.terminate()
            xvfb.wait()

    if a.only != "xvfb":
        with HostX() as host:
            env = {"DISPLAY": host.display, "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1"}
            with Tamarack(env=env) as t:
                t.wait_display()
                status, f, err = fuzz(xfuzz, t.display, a.requests, a.seed, a.stall_ms, a.seconds)
                alive = t.proc.poll() is None
                log = t.log()
                asan = len(re.findall(r"ERROR: AddressSanitizer", log))
                report("Tamarack", status, f, " alive=%s asan_reports=%d" % (alive, asan))
                if status or asan or not alive:
                    sys.stderr.write(err + "\n" + log[-5000:])
                    sys.exit(1)


if __name__ == "__main__":
    main()
