#!/usr/bin/python3
"""Times bottle creation on real Wine: the first bottle of a template (the pristine prefix is
built with wineboot), then bottles made from the kept template, and copy, archive and restore of
one bottle. Runs in a private folder; prints one line per measurement.

    TQ_ROOT=<build>/Tamarack.app/Contents/SharedSupport/Tamarack bench/engine/bench_bottles.py [runs]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get("TQ_ROOT")
if not ROOT:
    sys.exit("set TQ_ROOT to the product root of a build")


def tqbottle(*args, env):
    subprocess.run([os.path.join(ROOT, "bin", "tqbottle")] + list(args), env=env, check=True,
                   stdin=subprocess.DEVNULL)


def timed(func):
    start = time.monotonic()
    func()
    return time.monotonic() - start


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    work = tempfile.mkdtemp(prefix="tq-bench-engine-")
    env = dict(os.environ, HOME=os.path.join(work, "home"), TQ_BOTTLE_PATH=os.path.join(work, "b"),
               TQ_TEMPLATE_CACHE=os.path.join(work, "templates"), WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    os.makedirs(env["HOME"])
    try:
        first = timed(lambda: tqbottle("--create", "--bottle", "first", "--template", "winxp",
                                       env=env))
        print("create, first bottle (template built): %.2f s" % first)
        kept = [timed(lambda i=i: tqbottle("--create", "--bottle", "b%d" % i, env=env))
                for i in range(runs)]
        print("create from the kept template: median %.2f s, min %.2f s, max %.2f s (%d runs)"
              % (statistics.median(kept), min(kept), max(kept), runs))
        print("copy: %.2f s" % timed(lambda: tqbottle("--copy", "first", "--bottle", "copy",
                                                      env=env)))
        archive = os.path.join(work, "first.tqarchive")
        print("archive: %.2f s" % timed(lambda: tqbottle("--archive", archive, "--bottle",
                                                         "first", env=env)))
        print("archive size: %.0f MB" % (os.path.getsize(archive) / 1e6))
        print("restore: %.2f s" % timed(lambda: tqbottle("--restore", archive, "--bottle",
                                                         "restored", env=env)))
        print("delete: %.2f s" % timed(lambda: tqbottle("--delete", "--bottle", "restored",
                                                        env=env)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
