"""The main window of the real Tamarack.app at start-up, on the host X server, with three real
bottles made by tqbottle: the window shows and lists the three bottles (its log says so); a new
user's first window has the bottle pane hidden and remembers that it was seen, the next start
shows the pane and the window where the user left it, with the application's icon; a
screenshot of the window is kept in TQ_ARTIFACT_DIR for review."""
import os
import plistlib
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import BottleWorld, stop_tamarack, wait_for  # noqa: E402

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR", "/tmp")


def own_window(app, env):
    """The main window's X id on the host display, once it is visible."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True, timeout=10, env=env).stdout.split()
    for wid in out:
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True,
                              timeout=10, env=env).stdout.strip()
        if name.startswith("Tamarack"):
            return wid
    return None


def window_name(wid, env):
    return subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True,
                          env=env, timeout=10).stdout.strip()


def plist_values(path):
    try:
        with open(path, "rb") as f:
            return plistlib.load(f)
    except (OSError, plistlib.InvalidFileException):
        return {}


def window_geometry(wid, env):
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, env=env,
                         timeout=10).stdout
    return tuple(int(re.search(name + r":\s+(-?\d+)", out).group(1)) for name in
                 ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def test_start_up_shows_the_main_window_with_three_bottles(tmp_path):
    world = BottleWorld(tmp_path)
    try:
        world.create_bottle("Work")
        for name in ("Games", "Office"):
            world.tool("tqbottle", "--copy", "Work", "--bottle", name)
        env = dict(os.environ)
        for run, title in ((1, "Tamarack"), (2, "Tamarack \u2014 All Bottles")):
            app = world.start_tamarack()
            try:
                assert wait_for(lambda: "Main window lists 3 bottles." in app.log(), 120), app.log()
                wid = wait_for(lambda: own_window(app, env), 60)
                assert wid, app.log()
                # The first window opens with the bottle pane hidden; the next restores the saved one.
                assert wait_for(lambda: window_name(wid, env) == title, 30), window_name(wid, env)
                # The window carries the application's icon (its first number: a size).
                icon = subprocess.run(["xprop", "-id", wid, "-len", "8", "-f", "_NET_WM_ICON",
                                       "32c", "_NET_WM_ICON"], capture_output=True, text=True,
                                      env=env, timeout=10).stdout
                assert re.search(r"= [1-9]", icon), icon
                if run == 2:
                    # The frame the first run left is restored.
                    assert wait_for(lambda: window_geometry(wid, env) == (20, 20, 900, 560), 10), \
                        window_geometry(wid, env)
                subprocess.run(["xdotool", "windowmove", "--sync", wid, "20", "20"], env=env, timeout=10)
                subprocess.run(["xdotool", "windowsize", "--sync", wid, "900", "560"], env=env,
                               timeout=10)
                os.makedirs(ARTIFACTS, exist_ok=True)
                shot = os.path.join(ARTIFACTS, "app-main-window-three-bottles-%d.png" % run)

                def painted():
                    # A window not painted yet after its resize (a loaded machine) is one colour,
                    # a few hundred bytes as PNG: taken again until the window has drawn itself.
                    subprocess.run(["import", "-window", wid, shot], env=env, timeout=60, check=True)
                    return os.path.getsize(shot) > 1000
                assert wait_for(painted, 30, 1.0), "the main window never drew itself"
                # The frame is saved as the window moves: the quit below keeps it.
                prefs = os.path.join(world.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
                assert wait_for(lambda: "NSWindow Frame MainWindow" in plist_values(prefs), 10)
            finally:
                stop_tamarack(app)
            prefs = os.path.join(world.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
            with open(prefs, "rb") as f:
                values = plistlib.load(f)
            assert values.get("MainWindowSplitSeen") is True
            # The pane as a user leaves it open: the next start restores that position.
            values["NSSplitView Subview Frames MainWindowSplit"] = [220, 680]
            with open(prefs, "wb") as f:
                plistlib.dump(values, f)
    finally:
        world.close()
