"""Installing through the install wizard of the real Tamarack.app on the host X server, with the
real engine and Wine: the catalog's programs have the Windows test program (its /setup mode) as
their installer, served by a local web server. The user opens the wizard from the application
menu, searches, goes through the steps and presses Install; the installer is downloaded, its
checksum tested, a new bottle made and the program installed into it; the finished page says so
and the program's launcher appears. A failing installer stops the run with the failure alert:
Try Again runs it again, Skip This Step goes on. Screenshots are kept in TQ_ARTIFACT_DIR."""
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
from tamarack_harness import BottleWorld, product_root, stop_tamarack, wait_for  # noqa: E402
from desktop_support import menu_bar_titles, menu_rows, popup_windows, screenshot, visible_windows, window_named  # noqa: E402
from test_wizard_app import catalog, key, last_state, shot, wizard_windows  # noqa: E402

sys.path.insert(0, os.path.join(product_root(), "lib", "python"))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
from catalog_fixtures import LocalServer  # noqa: E402

INSTALLER = os.environ.get("TQ_FIXTURE_INSTALLER", "")
INSTALL_ITEM = 8  # "Install Windows Software…" in the application menu
# The failure alert's buttons from its default one (Cancel Installation), in the order the
# keyboard focus visits them: Skip This Step, Try Again.
SKIP_TABS = int(os.environ.get("TQ_SKIP_TABS", "1"))
TRY_AGAIN_TABS = int(os.environ.get("TQ_TRY_TABS", "2"))


def click(env, x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=env, timeout=20)


def open_wizard_from_menu(app, env):
    """The application menu of the main window, then "Install Windows Software…"."""
    main = wait_for(lambda: window_named(app.proc.pid, env, "Tamarack"), 120)
    assert main, app.log()
    subprocess.run(["xdotool", "windowmove", "--sync", main, "60", "60"], env=env, timeout=20)
    x, y, w, h, _ = visible_windows(app.proc.pid, env)[main]
    titles = wait_for(lambda: (lambda t: t if len(t) >= 5 else None)(menu_bar_titles(screenshot(env), x, y, w)),
                      30, interval=0.3)
    assert titles, "no menu bar"
    before = set(visible_windows(app.proc.pid, env))
    click(env, *titles[0])
    popup = wait_for(lambda: popup_windows(app.proc.pid, env, before), 20)
    assert popup, "the application menu did not open"
    mid, (mx, my, mw, mh, _) = next(iter(popup.items()))
    rows = wait_for(lambda: (lambda r: r if len(r) > INSTALL_ITEM else None)(
        menu_rows(screenshot(env, window=mid), 0, 0, mw, mh)), 20, interval=0.3)
    assert rows, "the application menu shows no rows"
    click(env, mx + rows[INSTALL_ITEM][0], my + rows[INSTALL_ITEM][1])
    wid = wait_for(lambda: (wizard_windows(env) or [None])[0], 60)
    assert wid, app.log()
    subprocess.run(["xdotool", "windowmove", "--sync", wid, "40", "40"], env=env, timeout=10)
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, timeout=10)
    return wid


def choose(app, env, wid, words, name):
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, timeout=10)
    key(env, "ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "60", words], env=env, timeout=30)
    time.sleep(0.8)
    key(env, "Down", "Return")
    assert wait_for(lambda: "“%s”" % name in last_state(app), 30), last_state(app)


def download_installer(app, env, wid):
    """Continue to the installer step, then a click on its first item, the download."""
    key(env, "Return")
    assert wait_for(lambda: "step 2 of 4" in last_state(app), 30), last_state(app)
    subprocess.run(["xdotool", "mousemove", "--window", wid, "100", "110", "click", "1"], env=env, timeout=10)
    assert wait_for(lambda: "installer “http://127.0.0.1" in last_state(app), 30), last_state(app)


def new_bottle(app, env, wid, name):
    """Continue to the bottle step; the new Windows 10 bottle (the third row under the group
    heading), its name typed into the field under the list."""
    key(env, "Return")
    assert wait_for(lambda: "step 3 of 4" in last_state(app), 30), last_state(app)
    time.sleep(1.0)
    shot(wid, env, "install-3b-bottle")
    subprocess.run(["xdotool", "mousemove", "--window", wid, "100", "139", "click", "1"], env=env, timeout=10)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                              capture_output=True, text=True, timeout=10).stdout
    height = int(dict(l.split("=", 1) for l in geometry.split())["HEIGHT"])
    subprocess.run(["xdotool", "mousemove", "--window", wid, "470", str(height - 85), "click", "1"], env=env,
                   timeout=10)
    key(env, "ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "40", name], env=env, timeout=30)
    assert wait_for(lambda: "bottle “%s”" % name in last_state(app), 30), last_state(app)
    shot(wid, env, "install-3c-bottle-named")


def install(app, env, wid, name=""):
    """Return until the install (of the program `name`) begins (Continue goes to the next step
    still to do; Install waits for the engine's analysis of the bottle)."""
    begins = "Install wizard: installing " + name

    def begun():
        if begins in app.log():
            return True
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, timeout=10)
        key(env, "Return")
        return begins in app.log()
    ok = wait_for(begun, 120, interval=1.0)
    if not ok:
        shot(wid, env, "install-x-stuck")
    assert ok, last_state(app) + app.log()


def installer_world(tmp_path):
    """A BottleWorld, a folder for the local web server holding the Windows test program as
    "tqsetup.exe", and that program's sha256. Skips the test when the program was not built."""
    if not INSTALLER or not os.path.isfile(INSTALLER):
        pytest.skip("the fixture installer was not built (mingw-w64 missing)")
    world = BottleWorld(tmp_path)
    www = tmp_path / "www"
    www.mkdir()
    shutil.copy(INSTALLER, www / "tqsetup.exe")
    with open(INSTALLER, "rb") as f:
        return world, www, hashlib.sha256(f.read()).hexdigest()


@pytest.fixture
def world(tmp_path):
    world, www, sha = installer_world(tmp_path)
    try:
        with LocalServer(str(www)) as server:
            catalog(world, "install", server.url("tqsetup.exe"), sha)
            world.served_installer = (server.url("tqsetup.exe"), sha)
            yield world
    finally:
        world.close()


def test_the_wizard_installs_a_program_into_a_new_bottle(world):
    app = world.start_tamarack()
    env = dict(world.env)
    try:
        wid = open_wizard_from_menu(app, env)
        shot(wid, env, "install-1-opened-from-the-menu")
        choose(app, env, wid, "tq test", "TQ Test App")
        shot(wid, env, "install-2-application")
        download_installer(app, env, wid)
        shot(wid, env, "install-3-installer")
        new_bottle(app, env, wid, "TQ Test App")
        install(app, env, wid)
        shot(wid, env, "install-4-progress")
        assert wait_for(lambda: "The installation of TQ Test App completed." in app.log(), 900, 1.0), app.log()
        shot(wid, env, "install-5-finished")
        drive = os.path.join(world.bottles, "TQ Test App", "drive_c")
        assert os.path.isfile(os.path.join(drive, "Program Files", "TQ Test App", "TQ Test App.exe"))
        # The program's launcher: a desktop entry for the new bottle's shortcut.
        assert wait_for(lambda: [p for p in glob.glob(os.path.join(env["XDG_DATA_HOME"], "applications", "**",
                                                                  "*.desktop"), recursive=True)
                                 if "TQ Test App" in open(p, encoding="utf-8").read()], 120, 1.0), app.log()
        # Finish closes the wizard; the main window lists the new bottle and its program.
        key(env, "Return")
        assert wait_for(lambda: not wizard_windows(env), 30)
        main = window_named(app.proc.pid, env, "Tamarack")
        assert wait_for(lambda: "Main window lists 1 bottles." in app.log(), 60), app.log()
        time.sleep(3)
        shot(main, env, "install-6-main-window")
    finally:
        stop_tamarack(app)


def alert_window(app, env):
    """The failure alert (a window of the application other than the main window and the
    wizard)."""
    for wid, (x, y, w, h, name) in visible_windows(app.proc.pid, env).items():
        if 100 < w < 600 and 60 < h < 400 and not name.startswith("Install Windows Software"):
            return wid
    return None


def answer_alert(app, env, tabs):
    """Moves the keyboard focus `tabs` buttons on from the default one and presses it."""
    wid = wait_for(lambda: alert_window(app, env), 30)
    assert wid, visible_windows(app.proc.pid, env)
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, timeout=10)
    key(env, *(["Tab"] * tabs + ["space"]))


def test_a_failing_installer_is_offered_again_and_then_skipped(world):
    app = world.start_tamarack()
    env = dict(world.env)
    try:
        wid = open_wizard_from_menu(app, env)
        choose(app, env, wid, "tq broken", "TQ Broken App")
        download_installer(app, env, wid)
        new_bottle(app, env, wid, "TQ Broken App")
        install(app, env, wid)
        failed = "the step “Installing TQ Broken App” failed"
        assert wait_for(lambda: failed in app.log(), 900, 1.0), app.log()
        time.sleep(1.5)
        subprocess.run(["import", "-window", "root", os.path.join(os.environ.get("TQ_ARTIFACT_DIR", "/tmp"),
                                                                  "wizard-install-6-failure-alert.png")],
                       env=env, timeout=60)
        assert "ended with status 3" in app.log()
        answer_alert(app, env, TRY_AGAIN_TABS)
        assert wait_for(lambda: "trying “Installing TQ Broken App” again" in app.log(), 30), app.log()
        assert wait_for(lambda: app.log().count(failed) == 2, 300, 1.0), app.log()
        answer_alert(app, env, SKIP_TABS)
        assert wait_for(lambda: "skipping “Installing TQ Broken App”" in app.log(), 30), app.log()
        done = "The installation of TQ Broken App completed, but some tasks were skipped."
        assert wait_for(lambda: done in app.log(), 300, 1.0), app.log()
        shot(wid, env, "install-7-skipped")
        # The install log names the two runs of the failing installer.
        logs = glob.glob(os.path.join(world.env["XDG_STATE_HOME"], "Tamarack", "*Broken*.tqlog"))
        assert logs, "no install log"
        with open(logs[0], encoding="utf-8") as f:
            assert f.read().count("Step failed: Installing TQ Broken App") == 2
    finally:
        stop_tamarack(app)
