"""Documents and URLs reach the running Tamarack through org.freedesktop.Application on its own
session bus (a private one per test) and from a second copy started with them: a Windows
program runs in the bottle the request names, the other kinds go where they belong, the recent
items remember what was opened, and nothing runs for a bundle Tamarack did not make.

Tamarack runs with TQ_LOG set (tamarack_harness.BottleWorld), so its command lines appear in its log."""

import glob
import os
import plistlib
import shutil
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tamarack_harness import BottleWorld, app_path, product_root, stop_tamarack, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUS_NAME = "com.pelbrook.Tamarack"
OBJECT = "/com/pelbrook/Tamarack"
ROOT = product_root()


@pytest.fixture(scope="module")
def hello_exe(tmp_path_factory):
    if not shutil.which("x86_64-w64-mingw32-gcc"):
        pytest.skip("mingw-w64 is not installed")
    out = tmp_path_factory.mktemp("hello")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O1", "-o", str(out / "hello.exe"),
                    os.path.join(HERE, "hello.c")], check=True)
    return str(out / "hello.exe")


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    """A home, a bottle folder with the bottle "b1" and a private session bus."""
    w = BottleWorld(tmp_path_factory.mktemp("world"))
    try:
        w.b1 = w.create_bottle("b1")
        w.docs = os.path.join(w.tmp, "docs")
        os.mkdir(w.docs)
        yield w
    finally:
        w.close()


def gdbus(env, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT,
                           "--method", "org.freedesktop.Application." + method] + list(args),
                          env=env, capture_output=True, timeout=30)


def recent_items(world):
    for path in glob.glob(os.path.join(world.home, ".config", "Tamarack", "*.plist")):
        with open(path, "rb") as f:
            values = plistlib.load(f)
        if "RecentItems" in values:
            return values["RecentItems"]
    return []


def file_in(world, name, data=b"x"):
    path = os.path.join(world.docs, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def uri(path):
    return "file://" + path.replace("%", "%25").replace(" ", "%20").replace("'", "%27")


def test_documents_and_urls_through_the_bus_and_a_second_copy(world, hello_exe):
    app = world.start_tamarack()
    try:
        env = world.env
        # A Windows program opened for b1 runs in b1, and is remembered for b1.
        exe = os.path.join(world.docs, "hello.exe")
        shutil.copy(hello_exe, exe)
        r = gdbus(env, "Open", "['%s']" % uri(exe), "{'BtNm': <'b1'>, 'BtTg': <'b1-x'>}")
        assert r.returncode == 0, r.stderr
        marker = os.path.join(world.b1, "drive_c", "hello-marker.txt")
        assert wait_for(lambda: os.path.exists(marker), 180), app.log()
        assert "Running command: '%s/bin/wine' --bottle 'b1' -- '%s'" % (ROOT, exe) in app.log()
        items = wait_for(lambda: recent_items(world), 10)
        assert items and items[0].get("bottle") == "b1", items

        # A plain document without a bottle, handed over by a second copy started with a
        # relative path: exactly tqstart's command line, with the path made absolute.
        txt = file_in(world, "it's a letter.txt")
        second = subprocess.run([app_path(), "it's a letter.txt"], cwd=world.docs, env=env,
                                capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        assert second.returncode == 0, second.stderr.decode()
        line = ("Running command: '%s/bin/tqstart' --bottle default --wait-children --untrusted '%s'"
                % (ROOT, txt.replace("'", "'\\''")))
        assert wait_for(lambda: line in app.log(), 30), app.log()

        # Installers go to the wizard, archives to the main window's import.
        setup = file_in(world, "setup.exe")
        archive = file_in(world, "Games.tqarchive")
        assert gdbus(env, "Open", "['%s', '%s']" % (uri(setup), uri(archive)), "{}").returncode == 0
        assert wait_for(lambda: "Install wizard: auto-play of the installer %s" % setup in app.log(), 30), app.log()
        assert wait_for(lambda: "Main window: import of the bottle archive %s" % archive in app.log(), 30)

        # The private scheme only finds the application; a bundle Tamarack did not make never
        # runs its command.
        evil_marker = os.path.join(world.tmp, "evil-ran")
        evil = os.path.join(world.docs, "Evil.app")
        os.makedirs(os.path.join(evil, "Contents"))
        with open(os.path.join(evil, "Contents", "Info.plist"), "wb") as f:
            plistlib.dump({"CFBundleIdentifier": "com.pelbrook.TamarackHelper.b1.Evil",
                           "TamarackHelperCommand": "touch '%s'" % evil_marker}, f)
        assert gdbus(env, "Open", "['com.pelbrook.private-Tamarack-app-scheme:wake', '%s']" % uri(evil),
                     "{}").returncode == 0
        assert wait_for(lambda: "Ignoring the command of %s" % evil in app.log(), 30), app.log()
        assert "private-Tamarack-app-scheme" not in app.log()
        assert not os.path.exists(evil_marker)

        # A request from the bus with a bottle name that cannot be one runs nothing.
        before = app.log().count("Running command:")
        assert gdbus(env, "Open", "['%s']" % uri(txt), "{'BtNm': <'../b1'>}").returncode == 0
        assert wait_for(lambda: "names no usable bottle" in app.log(), 30)
        assert app.log().count("Running command:") == before

        assert gdbus(env, "Activate", "{}").returncode == 0
    finally:
        stop_tamarack(app)

    # The recent item is kept across a restart, with its bottle in its title.
    app = world.start_tamarack()
    try:
        def recent_line():
            lines = [l.split("Recent items: ", 1)[1] for l in app.log().splitlines()
                     if "]: Recent items: " in l]
            return lines[-1] if lines else None
        assert wait_for(recent_line, 30), app.log()
        assert recent_line().endswith("it's a letter.txt, hello.exe (b1)"), recent_line()
    finally:
        stop_tamarack(app)


def test_desktop_entry_declares_what_tamarack_opens(world):
    stop_tamarack(world.start_tamarack())
    entry = os.path.join(world.home, ".local/share/applications/com.pelbrook.Tamarack.desktop")
    with open(entry) as f:
        text = f.read()
    assert "Exec=%s %%U" % app_path() in text
    for mime in ("application/x-ms-dos-executable", "application/x-msi", "application/x-ms-shortcut",
                 "application/x-tamarack-archive",
                 "x-scheme-handler/com.pelbrook.private-tamarack-app-scheme"):
        assert mime in text


def alert_windows(app):
    """The alert windows of Tamarack shown on the host display (dialog windows of its process)."""
    env = dict(os.environ)
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True, timeout=10, env=env).stdout.split()
    found = []
    for wid in out:
        kind = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], capture_output=True,
                              text=True, timeout=10, env=env).stdout
        if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
            found.append(wid)
    return found


def answer(wid):
    """Answers the alert as a user does, with the Return key."""
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], capture_output=True, timeout=10)


def test_burst_of_failing_opens_shows_one_alert_at_a_time(world, tmp_path):
    sys.path.insert(0, os.path.join(ROOT, "lib", "python"))
    from tqengine import lnk

    app = world.start_tamarack()
    stop = threading.Event()
    most = [0]

    def watch():
        while not stop.is_set():
            most[0] = max(most[0], len(alert_windows(app)))
            time.sleep(0.1)
    watcher = threading.Thread(target=watch, daemon=True)
    try:
        app.put_away_own_windows(os.environ["DISPLAY"])
        watcher.start()
        # Fifty failing opens at once: five documents, each asked for ten times, for a bottle
        # that does not exist.
        docs = [file_in(world, "burst-%d.txt" % i) for i in range(5)]
        calls = [subprocess.Popen(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT,
                                   "--method", "org.freedesktop.Application.Open",
                                   "['%s']" % uri(docs[i % 5]), "{'BtNm': <'gone'>}"],
                                  env=world.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for i in range(50)]
        for call in calls:
            assert call.wait(60) == 0
        assert wait_for(lambda: app.log().count("there is no bottle of that name") >= 50, 120), app.log()
        assert wait_for(lambda: alert_windows(app), 30), app.log()

        # While the first alert waits for its answer, a new Start-menu entry becomes a launcher.
        menu = os.path.join(world.b1, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu",
                            "Programs")
        os.makedirs(menu, exist_ok=True)
        with open(os.path.join(menu, "Burst Notepad.lnk"), "wb") as f:
            f.write(lnk.build("C:\\windows\\notepad.exe"))
        world.tool("tqmenu", "--bottle", "b1")
        programs = os.path.join(world.home, "Applications", "Tamarack")
        assert wait_for(lambda: glob.glob(os.path.join(programs, "**", "Burst Notepad*.app"), recursive=True),
                        90), app.log()
        assert len(alert_windows(app)) == 1

        # One alert per failing document, one after another.
        shown = 0
        while True:
            up = wait_for(lambda: alert_windows(app), 10)
            if not up:
                break
            assert len(up) == 1, up
            shown += 1
            answer(up[0])
            assert wait_for(lambda: up[0] not in alert_windows(app), 30), "the alert stays up"
        assert shown == 5, shown
        assert most[0] == 1, most[0]
    finally:
        stop.set()
        watcher.join(10) if watcher.is_alive() else None
        stop_tamarack(app)
