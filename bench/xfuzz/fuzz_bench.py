#!/usr/bin/env python3
"""The long protocol-fuzz run: the same seeded request stream against Tamarack (rootless, on a
private host Xvfb) and against a plain Xvfb, in one run. Reports requests per second for each,
the fuzzer's own share of a CPU (it must not be the bottleneck), the worst round trip and
whether the server survived.

    bench/xfuzz/fuzz_bench.py BUILD [--requests N] [--seeds S[,S...|A-B]] [--app PATH]
                              [--only tamarack|xvfb] [--stall-ms MS] [--seconds S] [--logs DIR]

Each seed is one chunk of N requests against a freshly started Tamarack (and a fresh Xvfb), so
a failing chunk is reproduced by running its seed alone. --app runs another Tamarack binary
(for instance one built with -DTQ_SANITIZE=address); its log is searched for sanitizer reports
and, with --logs, the log of a failing chunk is kept there.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../tests/integration"))
from tamarack_harness import HostX, Tamarack, free_display, wait_for, x_answers  # noqa: E402


def seed_list(text):
    seeds = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        seeds.extend(range(int(first), int(last or first) + 1))
    return seeds


def fuzz(xfuzz, display, requests, seed, limit, seconds):
    out = subprocess.run([xfuzz, "-d", display, "-s", str(seed), "-n", str(requests), "-q",
                          "-l", str(limit), "-t", str(seconds)],
                         capture_output=True, text=True)
    fields = dict(kv.split("=") for kv in out.stdout.strip().splitlines()[-1].split()) if out.stdout else {}
    return out.returncode, fields, out.stderr


def report(name, seed, status, f, extra=""):
    secs = float(f.get("seconds", 0)) or 1
    print("seed %-4d %-9s status=%s requests=%s rate=%s/s fuzzer_cpu=%.0f%% worst_round_trip=%s ms "
          "connections=%s errors=%s%s" % (seed, name, status, f.get("requests"), f.get("rate"),
                                          100 * float(f.get("fuzzer_cpu", 0)) / secs,
                                          f.get("worst_round_trip_ms"), f.get("connections"),
                                          f.get("errors"), extra), flush=True)


def run_xvfb(xfuzz, a, seed):
    n = free_display(5000 + os.getpid() % 500)
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_for(lambda: x_answers(":%d" % n), 30)
        status, f, _ = fuzz(xfuzz, ":%d" % n, a.requests, seed, a.stall_ms, a.seconds)
        report("Xvfb", seed, status, f)
        return f
    finally:
        xvfb.terminate()
        xvfb.wait()


def run_tamarack(xfuzz, a, seed):
    """The chunk against a fresh Tamarack; (fields, failed)."""
    with HostX() as host:
        env = {"DISPLAY": host.display,
               "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1:halt_on_error=1"}
        with Tamarack(env=env) as t:
            t.wait_display()
            status, f, err = fuzz(xfuzz, t.display, a.requests, seed, a.stall_ms, a.seconds)
            alive = t.proc.poll() is None
            log = t.log()
            asan = len(re.findall(r"ERROR: (Address|Undefined|Leak)Sanitizer", log))
            report("Tamarack", seed, status, f, " alive=%s asan_reports=%d" % (alive, asan))
            failed = bool(status or asan or not alive)
            if failed:
                sys.stderr.write(err + "\n" + log[-5000:] + "\n")
                if a.logs:
                    os.makedirs(a.logs, exist_ok=True)
                    shutil.copy(t.log_path, os.path.join(a.logs, "tamarack-seed%d.log" % seed))
                    with open(os.path.join(a.logs, "xfuzz-seed%d.txt" % seed), "w") as out:
                        out.write(err)
            return f, failed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--requests", type=int, default=200000, help="requests per seed")
    ap.add_argument("--seeds", "--seed", default="1", help="seeds: 1,4,7 or 1-20")
    ap.add_argument("--app")
    ap.add_argument("--only", choices=["tamarack", "xvfb"])
    ap.add_argument("--stall-ms", type=int, default=5000, help="a round trip slower than this ends the chunk")
    ap.add_argument("--seconds", type=float, default=0, help="end each chunk after this long")
    ap.add_argument("--logs", help="keep the logs of failing chunks here")
    a = ap.parse_args()
    xfuzz = os.path.join(a.build, "tests/integration/hostile/xfuzz")
    if a.app:
        os.environ["TQ_APP"] = os.path.abspath(a.app)
    else:
        os.environ["TQ_BUILD_DIR"] = os.path.abspath(a.build)

    totals = {"Xvfb": [0, 0.0], "Tamarack": [0, 0.0]}
    failed = []
    for seed in seed_list(a.seeds):
        runs = []
        if a.only != "tamarack":
            runs.append(("Xvfb", run_xvfb(xfuzz, a, seed)))
        if a.only != "xvfb":
            f, bad = run_tamarack(xfuzz, a, seed)
            runs.append(("Tamarack", f))
            if bad:
                failed.append(seed)
        for name, f in runs:
            totals[name][0] += int(f.get("requests", 0))
            totals[name][1] += float(f.get("seconds", 0))
    for name, (count, secs) in totals.items():
        if count:
            print("total %-9s requests=%d seconds=%.0f rate=%.0f/s" % (name, count, secs, count / (secs or 1)))
    if failed:
        print("failing seeds: %s" % ",".join(map(str, failed)))
        sys.exit(1)


if __name__ == "__main__":
    main()
