#!/usr/bin/python3
"""The install of the Windows test program through the wizard of the real Tamarack.app, end to
end: from the Install button to the program's launcher shown (its desktop entry written and the
main window listing the new bottle with it), with the installer downloaded from a local web
server into a new bottle. Beside it, a bare `wineboot -i` of a new prefix (and `wineserver -w`)
on the same machine in the same run.

    DISPLAY=<host> bench/installwizard/install_e2e.py BUILD [runs]

BUILD is the build folder (its Tamarack.app, the engine's Windows test program and the Wine
template cache, as the tests use them). A host display: tests/integration/xplugin/with-xvfb.sh."""
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "..", "tests")


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def bare_wineboot():
    with tempfile.TemporaryDirectory(prefix="tq-bench-wineboot-") as prefix:
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        start = time.monotonic()
        subprocess.run(["wine", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=900)
        subprocess.run(["wineserver", "-w"], env=env, timeout=900)
        return time.monotonic() - start


def one_install(tmp):
    from tamarack_harness import BottleWorld, wait_for
    from test_wizard_app import catalog, key
    from test_wizard_install import choose, download_installer, install, new_bottle, open_wizard_from_menu
    from catalog_fixtures import LocalServer
    world = BottleWorld(tmp)
    www = os.path.join(tmp, "www")
    os.makedirs(www)
    installer = os.environ["TQ_FIXTURE_INSTALLER"]
    shutil.copy(installer, os.path.join(www, "tqsetup.exe"))
    with open(installer, "rb") as f:
        sha = hashlib.sha256(f.read()).hexdigest()
    try:
        with LocalServer(www) as server:
            catalog(world, "install", server.url("tqsetup.exe"), sha)
            app = world.start_tamarack()
            env = dict(world.env)
            try:
                wid = open_wizard_from_menu(app, env)
                choose(app, env, wid, "tq test", "TQ Test App")
                download_installer(app, env, wid)
                new_bottle(app, env, wid, "TQ Test App")
                install(app, env, wid)
                began = time.monotonic()
                assert wait_for(lambda: "The installation of TQ Test App completed." in app.log(), 900, 0.05)
                completed = time.monotonic() - began

                def entry():
                    for p in glob.glob(os.path.join(env["XDG_DATA_HOME"], "applications", "**", "*.desktop"),
                                       recursive=True):
                        with open(p, encoding="utf-8") as f:
                            if "TQ Test App" in f.read():
                                return True
                    return False
                assert wait_for(entry, 300, 0.05)
                shown = time.monotonic() - began
                key(env, "Return")
                return completed, shown
            finally:
                app.stop()
                app.tmp.cleanup()
    finally:
        world.close()


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    os.environ.setdefault("TQ_BUILD_DIR", build)
    os.environ.setdefault("TQ_TEMPLATE_CACHE", os.path.join(build, "wine-template-cache"))
    os.environ.setdefault("TQ_FIXTURE_INSTALLER", os.path.join(build, "tests/integration/engine/tqtest.exe"))
    os.environ.setdefault("TQ_ARTIFACT_DIR", tempfile.mkdtemp(prefix="tq-bench-shots-"))
    sys.path[:0] = [os.path.join(TESTS, "integration"), os.path.join(TESTS, "integration", "installwizard"),
                    os.path.join(TESTS, "integration", "desktop"), TESTS,
                    os.path.join(build, "Tamarack.app/Contents/SharedSupport/Tamarack/lib/python")]
    installs, shown, boots = [], [], []
    for n in range(runs):
        boots.append(bare_wineboot())
        with tempfile.TemporaryDirectory(prefix="tq-bench-install-") as tmp:
            done, listed = one_install(tmp)
        installs.append(done)
        shown.append(listed)
        print("run %d: install button to completion %.1f s, to the launcher shown %.1f s; bare wineboot %.1f s"
              " (load %s)" % (n + 1, done, listed, boots[-1], load()))
    print("medians of %d runs (load %s): install to completion %.1f s, to the launcher shown %.1f s; "
          "bare wineboot of a new prefix %.1f s" % (runs, load(), median(installs), median(shown), median(boots)))


if __name__ == "__main__":
    main()
