"""Time from the request to a Windows program's first instruction: through the alternate
loader (the `wine` tool's request to a loader process, which runs Wine inside itself) against a
plain Wine start of the same program, interleaved in the same run, with the bottle's wineserver
already running for both.

    python3 bench/wineloader/bench_wineloader.py <build dir> [runs]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

EPOCH_AS_FILETIME = 116444736000000000


class Quiet:
    def note(self, text):
        pass


def first_instruction_ns(line):
    return (int(line) - EPOCH_AS_FILETIME) * 100


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    root = os.path.join(build, "Tamarack.app", "Contents", "SharedSupport", "Tamarack")
    host = os.path.join(build, "bench", "wineloader", "Host.app", "Contents", "MacOS", "bench_wineloader_host")
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(root, "lib", "python"))
    import tqutils
    tqutils.TQ_ROOT = root
    from tqengine import altloader, winerun

    with tempfile.TemporaryDirectory(prefix="tq-bench-loader-") as tmp:
        home = os.path.join(tmp, "home")
        runtime = os.path.join(tmp, "runtime")
        os.makedirs(home)
        os.mkdir(runtime, 0o700)
        os.environ.update(HOME=home, XDG_RUNTIME_DIR=runtime, TQ_BOTTLE_PATH=os.path.join(tmp, "bottles"),
                          WINEDEBUG="-all", XDG_DATA_HOME=os.path.join(home, ".local/share"),
                          XDG_CONFIG_HOME=os.path.join(home, ".config"))
        os.environ.pop("DISPLAY", None)
        subprocess.run([os.path.join(root, "bin", "tqbottle"), "--create", "--bottle", "bench"], check=True)
        prefix = os.path.join(tmp, "bottles", "bench")
        exe = os.path.join(prefix, "drive_c", "first.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", exe, os.path.join(here, "first_instruction.c")],
                       check=True)
        env = winerun.wine_env(prefix)
        loader, _ = winerun.wine_loader()
        server = subprocess.Popen([winerun.wineserver_path(), "-f", "-p"], env=env)
        try:
            # One plain start first, so that both ways find Wine's files in the page cache. Output
            # goes through a file: Wine's helper processes keep a pipe open after the program.
            winerun.run_captured([loader, exe], env)
            hosted, plain = [], []
            for _ in range(runs):
                proc = subprocess.Popen([host, root], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
                path = proc.stdout.readline().decode().strip()
                r, w = os.pipe()
                start = time.time_ns()
                program = altloader.run_hosted(path, prefix, [loader, exe], env, prefix, w, 2, Quiet())
                os.close(w)
                assert program is not None, "the loader did not take the request"
                with os.fdopen(r) as out:
                    line = out.readline()
                hosted.append(first_instruction_ns(line) - start)
                program.wait()
                proc.wait()

                start = time.time_ns()
                done = winerun.run_captured([loader, exe], env)
                plain.append(first_instruction_ns(done.stdout.decode().split()[0]) - start)
        finally:
            subprocess.run([winerun.wineserver_path(), "-k"], env=env)
            server.wait(60)

    def row(name, values):
        ms = sorted(v / 1e6 for v in values)
        p90 = ms[min(len(ms) - 1, int(len(ms) * 0.9))]
        print("| %s | %.1f ms | %.1f ms | %.1f ms |" % (name, statistics.median(ms), p90, ms[0]))

    print("load average: %s, %d runs" % (open("/proc/loadavg").read().split()[0], runs))
    print("| start | median | p90 | best |")
    print("| --- | --- | --- | --- |")
    row("through the loader (request to first instruction)", hosted)
    row("plain `wine` start (spawn to first instruction)", plain)


if __name__ == "__main__":
    main()
