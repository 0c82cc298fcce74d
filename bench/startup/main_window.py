#!/usr/bin/env python3
"""Start-up of Tamarack as run-tamarack.sh starts it, to the main window shown and to every bottle
listed in it, with no bottles and with 100 (the collection then goes on loading their details in
the background). Goals: window under 1 s, list complete under 3 s.

Usage: DISPLAY=<host> bench/startup/main_window.py [build-dir] [runs] [bottles]

The bottles are copies of one real Wine prefix made with tqbottle (hard links, each with its own
metadata), as in bench_engine_collection. Each run has a session bus of its own.
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/integration"))
from tamarack_harness import display_number, free_display  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
many = int(sys.argv[3]) if len(sys.argv) > 3 else 100
app = os.path.join(build, "Tamarack.app/Contents/MacOS/Tamarack")
root = os.path.join(build, "Tamarack.app/Contents/SharedSupport/Tamarack")
SHOWN = b"Main window shown."
LISTS = b"Main window lists %d bottles."


def bench_display():
    """A free display number from the base the tests and benchmarks share (TQ_DISPLAY_BASE),
    so the benchmark runs beside other X servers."""
    return free_display(display_number(3100))


def make_bottles(home, count):
    bottles = os.path.join(home, ".local/share/Tamarack/Bottles")
    os.makedirs(bottles, exist_ok=True)
    if count == 0:
        return
    env = dict(os.environ, HOME=home, TQ_ROOT=root, TQ_BOTTLE_PATH=bottles, WINEDEBUG="-all",
               TQ_TEMPLATE_CACHE=os.environ.get("TQ_TEMPLATE_CACHE",
                                                os.path.join(build, "wine-template-cache")))
    subprocess.run([os.path.join(root, "bin/tqbottle"), "--create", "--bottle", "seed"], env=env,
                   check=True, capture_output=True)
    seed = os.path.join(bottles, "seed")
    for i in range(count):
        copy = os.path.join(bottles, "Bottle %03d" % i)
        subprocess.run(["cp", "-al", seed, copy], check=True)
        os.remove(os.path.join(copy, "tqbottle.json"))
        with open(os.path.join(copy, "tqbottle.json"), "w") as f:
            json.dump({"tag": "b%d" % i, "template": "winxp", "version": 1, "state": "ready"}, f)
        shutil.rmtree(os.path.join(copy, "desktopdata"), ignore_errors=True)
    shutil.rmtree(seed)


def one_run(home, count):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), TQ_LOG="1")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    start = time.monotonic()
    p = subprocess.Popen(["dbus-run-session", "--", app, ":%d" % bench_display()], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    shown = listed = None
    for line in p.stderr:
        if shown is None and SHOWN in line:
            shown = time.monotonic() - start
        if listed is None and LISTS % count in line:
            listed = time.monotonic() - start
        if shown is not None and listed is not None:
            break
    os.killpg(p.pid, signal.SIGTERM)
    p.communicate(timeout=60)
    if shown is None or listed is None:
        sys.exit("Tamarack ended before it showed its main window with every bottle")
    return shown, listed


for count in (0, many):
    with tempfile.TemporaryDirectory(prefix="tq-bench-") as home:
        make_bottles(home, count)
        results = [one_run(home, count) for _ in range(runs)]
        for what, times in (("main window shown", [r[0] for r in results]),
                            ("all bottles listed", [r[1] for r in results])):
            print("%3d bottles: %s after %.0f ms (median of %d; min %.0f, max %.0f)" % (
                count, what, statistics.median(times) * 1000, runs, min(times) * 1000,
                max(times) * 1000))
