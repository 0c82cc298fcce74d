"""Documents and URLs reach the running Tamarack through org.freedesktop.Application on its own
session bus (a private one per test) and from a second copy started with them: a Windows
program runs in the bottle the request names, the other kinds go where they belong, the recent
items remember what was opened, and nothing runs for a bundle Tamarack did not make.

Tamarack runs with TQ_LOG set, so its command lines appear in its log."""

import glob
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tamarack_harness import Tamarack, app_path, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUS_NAME = "com.pelbrook.Tamarack"
OBJECT = "/com/pelbrook/Tamarack"
ROOT = os.path.join(os.path.dirname(os.path.dirname(app_path())), "SharedSupport", "Tamarack")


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
    tmp = tmp_path_factory.mktemp("world")
    home = tmp / "home"
    home.mkdir()
    env = dict(os.environ)
    env.update({
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_STATE_HOME": str(home / ".local/state"),
        "TQ_BOTTLE_PATH": str(tmp / "bottles"),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "TQ_LOG": "1",
    })
    env.pop("TQ_MANAGED_BOTTLE_PATH", None)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--address=unix:path=%s" % (tmp / "bus"), "--print-address=1"],
                           stdout=subprocess.PIPE, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    created = subprocess.run([os.path.join(ROOT, "bin", "tqbottle"), "--create", "--bottle", "b1"],
                             env=env, capture_output=True, timeout=600, stdin=subprocess.DEVNULL)
    assert created.returncode == 0, created.stderr.decode()
    docs = tmp / "docs"
    docs.mkdir()
    yield {"env": env, "home": str(home), "docs": str(docs), "tmp": str(tmp),
           "b1": str(tmp / "bottles" / "b1")}
    subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=str(tmp / "bottles" / "b1")),
                   capture_output=True, timeout=60)
    bus.terminate()
    bus.wait(30)


def gdbus(env, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT,
                           "--method", "org.freedesktop.Application." + method] + list(args),
                          env=env, capture_output=True, timeout=30)


def name_owned(env):
    r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", BUS_NAME],
                       env=env, capture_output=True, timeout=30)
    return b"true" in r.stdout


def recent_items(world):
    for path in glob.glob(os.path.join(world["home"], ".config", "Tamarack", "*.plist")):
        with open(path, "rb") as f:
            values = plistlib.load(f)
        if "RecentItems" in values:
            return values["RecentItems"]
    return []


def start(world):
    app = Tamarack(env=world["env"], home=world["home"])
    app.start()
    app.wait_display()
    assert wait_for(lambda: name_owned(world["env"]), 30), app.log()
    return app


def stop(app):
    try:
        app.stop()
    finally:
        app.tmp.cleanup()


def file_in(world, name, data=b"x"):
    path = os.path.join(world["docs"], name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def uri(path):
    return "file://" + path.replace("%", "%25").replace(" ", "%20").replace("'", "%27")


def test_documents_and_urls_through_the_bus_and_a_second_copy(world, hello_exe):
    app = start(world)
    try:
        env = world["env"]
        # A Windows program opened for b1 runs in b1, and is remembered for b1.
        exe = os.path.join(world["docs"], "hello.exe")
        shutil.copy(hello_exe, exe)
        r = gdbus(env, "Open", "['%s']" % uri(exe), "{'BtNm': <'b1'>, 'BtTg': <'b1-x'>}")
        assert r.returncode == 0, r.stderr
        marker = os.path.join(world["b1"], "drive_c", "hello-marker.txt")
        assert wait_for(lambda: os.path.exists(marker), 180), app.log()
        assert "Running command: '%s/bin/wine' --bottle 'b1' -- '%s'" % (ROOT, exe) in app.log()
        items = wait_for(lambda: recent_items(world), 10)
        assert items and items[0].get("bottle") == "b1", items

        # A plain document without a bottle, handed over by a second copy started with a
        # relative path: exactly tqstart's command line, with the path made absolute.
        txt = file_in(world, "it's a letter.txt")
        second = subprocess.run([app_path(), "it's a letter.txt"], cwd=world["docs"], env=env,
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
        evil_marker = os.path.join(world["tmp"], "evil-ran")
        evil = os.path.join(world["docs"], "Evil.app")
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
        stop(app)

    # The recent item is kept across a restart, with its bottle in its title.
    app = start(world)
    try:
        def recent_line():
            lines = [l.split("Recent items: ", 1)[1] for l in app.log().splitlines()
                     if "]: Recent items: " in l]
            return lines[-1] if lines else None
        assert wait_for(recent_line, 30), app.log()
        assert recent_line().endswith("it's a letter.txt, hello.exe (b1)"), recent_line()
    finally:
        stop(app)


def test_desktop_entry_declares_what_tamarack_opens(world):
    stop(start(world))
    entry = os.path.join(world["home"], ".local/share/applications/com.pelbrook.Tamarack.desktop")
    with open(entry) as f:
        text = f.read()
    assert "Exec=%s %%U" % app_path() in text
    for mime in ("application/x-ms-dos-executable", "application/x-msi", "application/x-ms-shortcut",
                 "application/x-tamarack-archive",
                 "x-scheme-handler/com.pelbrook.private-tamarack-app-scheme"):
        assert mime in text
