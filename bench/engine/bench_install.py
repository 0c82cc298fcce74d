#!/usr/bin/python3
"""Install catalog and analysis timings (run by hand; see bench/README.md):
  - a catalog of 5,000 profiles (categories, dependencies, installers in up to three
    languages) loaded into the engine's profile set, from the signed recipe feed (gzip, tar,
    Ed25519 test, checks) and from plain shipped data, against reading the same JSON with the
    standard library alone (json.loads);
  - the analysis of a target bottle for a profile with 20 dependencies, alone and through the
    install task (from a change to its analysedBottle: callback).
Usage: TQ_ROOT=<product root> bench_install.py [runs]
The generator of the catalogs is tests/catalog_fixtures.py, shared with the tests."""

import os
import statistics
import sys
import tempfile
import threading
import time

ROOT = os.environ.get("TQ_ROOT", "")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "lib", "python"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests"))

import json  # noqa: E402

import catalog_fixtures as fx  # noqa: E402


def timed(fn, runs):
    """Median and minimum of the wall time, and median of the process's CPU time, in ms (on a
    busy machine the CPU time moves less than the wall time)."""
    wall, cpu = [], []
    for _ in range(runs):
        t, c = time.perf_counter(), time.process_time()
        fn()
        wall.append((time.perf_counter() - t) * 1000)
        cpu.append((time.process_time() - c) * 1000)
    return statistics.median(wall), min(wall), statistics.median(cpu)


def report(name, stats):
    print("%-58s wall median %8.2f ms (min %.2f), CPU median %8.2f ms" % ((name,) + stats))


def main():
    home = tempfile.mkdtemp(prefix="tq-bench-install-")
    try:
        run(home)
    finally:
        import shutil
        shutil.rmtree(home, True)


def run(home):
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    os.environ.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                      XDG_CONFIG_HOME=os.path.join(home, "config"),
                      XDG_CACHE_HOME=os.path.join(home, "cache"),
                      TQ_BOTTLE_PATH=os.path.join(home, "bottles"))
    os.makedirs(os.environ["TQ_BOTTLE_PATH"])
    from tqengine import observers
    from tqengine.install import analysis, profiles
    from tqengine.api import InstallTask

    doc = fx.generated(5000)
    data = fx.data_bytes(doc)
    key = fx.new_key()
    fx.trust(key, os.path.join(home, "config", "Tamarack"))
    feed = profiles.online_file_path()
    os.makedirs(os.path.dirname(feed))
    fx.write_recipe(feed, doc, key, data=data)
    print("catalog: 5,000 profiles, %.1f MB of JSON, feed file %.1f MB"
          % (len(data) / 1e6, os.path.getsize(feed) / 1e6))

    report("json.loads of the same JSON (standard library alone)",
           timed(lambda: json.loads(data), runs))

    def load():
        profiles.forget()
        assert len(profiles.profiles_set().contentsDict) == 5001
    report("profile set from the signed feed", timed(load, runs))

    os.unlink(feed)
    shipped = os.path.join(home, "shipped")
    os.makedirs(shipped)
    with open(os.path.join(shipped, "catalog.json"), "wb") as f:
        f.write(data)
    profiles.bundle_profile_dirs = lambda: [shipped]
    report("profile set from plain shipped data", timed(load, runs))

    # Analysis with 20 dependencies.
    with open(os.path.join(shipped, "catalog.json"), "wb") as f:
        f.write(fx.data_bytes(fx.chain(20)))
    profiles.forget()
    contents = profiles.profiles_set().contentsDict
    main_profile = contents["com.example.main"]
    result = analysis.analyze(contents, main_profile, set(), {}, "")
    assert len(result.order) == 21 and not result.missing
    report("analysis, 20 dependencies", timed(
        lambda: analysis.analyze(contents, main_profile, set(), {}, ""), runs * 10))

    task = InstallTask.initWithDelegate_showUntestedApps_("bench", False)
    task.setProfile_forUser_(main_profile, True)
    task.createNewBottle_template_(None, "win10")
    task.wait()
    done = threading.Event()
    observers.delegate_sink = lambda d, s, a: done.set() if s == "analyzedBottle:" else None

    def through_task():
        done.clear()
        task.setLocale_("")
        done.wait(10)
        assert task.target_bottle.analyzed
    report("install task: change to analyzedBottle:, 20 dependencies",
           timed(through_task, runs * 10))


if __name__ == "__main__":
    main()
