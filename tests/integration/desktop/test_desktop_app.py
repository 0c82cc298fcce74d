"""Tamarack as a desktop application, end to end: the real Tamarack.app on a private host Xvfb
without a system tray and a private session bus.

The menus are reached from the main window's menu bar with the pointer (xdotool): the
application, Edit and Window menus are opened and kept as screenshots (every item with its
shortcut), Preferences… opens from the menu and from its shortcut, the Window menu lists an
xterm and raises it. The main window closed comes back through Activate on the bus and through
a second start, which ends at once: one Tamarack, one X server. With an xterm focused the host
shows no placeholder square. SIGTERM at moments of start-up (the bottle update's window up and at
work among them) ends Tamarack with status 0 and leaves nothing in /tmp; the host display ending
together with Tamarack while X windows are framed ends without a crash. Bad input: a second start
with a document while the first starts, Activate while quitting, a listed bottle's folder removed.
"""
import glob
import os
import plistlib
import shutil
import signal
import subprocess
import time

import pytest

from desktop_support import (ARTIFACTS, BottleWorld, HostX, Tamarack, free_display, menu_bar_titles,
                             menu_rows, popup_windows, run, screenshot, visible_windows, wait_for,
                             window_named)
from tamarack_harness import app_path

BUS = ["--dest", "com.pelbrook.Tamarack", "--object-path", "/com/pelbrook/Tamarack"]
APP_ITEMS = ["About Tamarack", "Preferences…", "X11 Preferences…", "Open…", "Open Recent",
             "New Bottle…", "Import Bottle Archive…", "Run Command…", "Install Windows Software…",
             "Programs", "Refresh Programs", "Clear and Rebuild Programs…", "Show Main Window",
             "License", "Quit Tamarack"]


@pytest.fixture
def desk(tmp_path):
    host = HostX()
    world = BottleWorld(tmp_path)
    world.env.update({"DISPLAY": host.display, "QT_QPA_PLATFORM": "xcb"})
    world.host = host
    try:
        yield world
    finally:
        world.close()
        host.close()


def start(world, x_clients=True, extra=()):
    args = ([] if x_clients else ["-nostartx"]) + [":%d" % free_display()] + list(extra)
    app = Tamarack(args=args, env=world.env, home=world.home)
    app.start()
    app.wait_display(120)
    return app


def main_window(app, env, timeout=120):
    return wait_for(lambda: window_named(app.proc.pid, env, "Tamarack"), timeout)


def activate(env):
    return run(["gdbus", "call", "--session"] + BUS + ["--method", "org.freedesktop.Application.Activate", "{}"],
               env, timeout=30)


def key_in(env, wid, keys):
    """Types keys into a window once it has the keyboard focus (real key events, as a user's)."""
    if not wait_for(lambda: run(["xdotool", "getwindowfocus"], env).stdout.strip() == wid, 10):
        run(["xdotool", "windowfocus", "--sync", wid], env)
    run(["xdotool", "key", keys], env)


def click(env, x, y):
    run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env)


def open_menu(app, env, title_xy, name, count):
    """Clicks a menu bar title; returns the open menu's geometry and its rows once it shows the
    count of rows expected (it may take a moment to paint), its screenshot kept."""
    before = set(visible_windows(app.proc.pid, env))
    click(env, *title_xy)
    popup = wait_for(lambda: popup_windows(app.proc.pid, env, before), 20)
    assert popup, "the %s menu did not open" % name
    wid, (x, y, w, h, _) = next(iter(popup.items()))
    path = os.path.join(ARTIFACTS, "desktop-menu-%s.png" % name.lower())

    def rows():
        found = menu_rows(screenshot(env, window=wid), 0, 0, w, h)
        return found if len(found) == count else None
    found = wait_for(rows, 20, interval=0.3)
    screenshot(env, path, window=wid)
    assert found, (name, menu_rows(screenshot(env, window=wid), 0, 0, w, h))
    return x, y, w, h, found


def stacking(env):
    """The host's top-level windows, topmost first (as xwininfo lists them), as xdotool names
    them (decimal ids)."""
    out = run(["xwininfo", "-root", "-children"], env).stdout
    return [str(int(line.split()[0], 16)) for line in out.splitlines() if line.strip().startswith("0x")]


def test_menus_window_list_reopen_and_one_copy(desk):
    env = desk.env
    before = screenshot(env)
    app = start(desk)
    try:
        wid = main_window(app, env)
        assert wid, app.log()
        run(["xdotool", "windowmove", "--sync", wid, "300", "200"], env)
        run(["xdotool", "windowsize", "--sync", wid, "900", "560"], env)
        x, y, w, h, _ = visible_windows(app.proc.pid, env)[wid]
        # Tamarack, File, Edit, Bottle, View, Window, Help, once the bar is painted where it went.
        titles = wait_for(lambda: (lambda t: t if len(t) == 7 else None)(menu_bar_titles(screenshot(env), x, y, w)),
                          30, interval=0.3)
        assert titles, menu_bar_titles(screenshot(env), x, y, w)

        mx, my, mw, mh, rows = open_menu(app, env, titles[0], "Application", len(APP_ITEMS))
        # Preferences… from the menu.
        click(env, mx + rows[1][0], my + rows[1][1])
        prefs = wait_for(lambda: window_named(app.proc.pid, env, "Preferences"), 30)
        assert prefs, visible_windows(app.proc.pid, env)
        # Closed with the Window menu's shortcut in that window, opened again with its own.
        key_in(env, prefs, "ctrl+w")
        assert wait_for(lambda: not window_named(app.proc.pid, env, "Preferences"), 30)
        click(env, x + 450, y + 300)
        key_in(env, wid, "ctrl+comma")
        prefs = wait_for(lambda: window_named(app.proc.pid, env, "Preferences"), 30)
        assert prefs, "Ctrl+, opened no preferences"
        key_in(env, prefs, "ctrl+w")
        assert wait_for(lambda: not window_named(app.proc.pid, env, "Preferences"), 30)

        open_menu(app, env, titles[2], "Edit", 3)
        run(["xdotool", "key", "Escape"], env)

        # An xterm away from the placeholder's corner, listed in the Window menu and raised there.
        xterm = subprocess.Popen(["xterm", "-T", "tq-xterm", "-geometry", "60x10+620+620"],
                                 env=dict(env, DISPLAY=app.display), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            frame = wait_for(lambda: window_named(app.proc.pid, env, "tq-xterm"), 60)
            assert frame, visible_windows(app.proc.pid, env)
            # The main window in front, as the desktop puts it when the user clicks it.
            run(["xdotool", "windowraise", wid], env)
            click(env, x + 450, y + 300)
            assert wait_for(lambda: stacking(env).index(frame) > stacking(env).index(wid), 30), stacking(env)
            # Seven commands and the xterm.
            mx, my, mw, mh, rows = open_menu(app, env, titles[5], "Window", 8)
            click(env, mx + rows[-1][0], my + rows[-1][1])
            assert wait_for(lambda: stacking(env).index(frame) < stacking(env).index(wid), 30), stacking(env)

            # The xterm focused: the placeholder that holds the keyboard shows nothing.
            click(env, 700, 660)
            time.sleep(1)
            shot = screenshot(env, os.path.join(ARTIFACTS, "desktop-xterm-focused.png"))
            box = [(px, py) for px in range(50, 150, 5) for py in range(50, 150, 5)]
            from desktop_support import pixel
            changed = [p for p in box if pixel(shot, *p) != pixel(before, *p)]
            assert not changed, "something covers (50,50)-(150,150): %s" % changed[:5]
        finally:
            xterm.terminate()
            xterm.wait(30)

        # The main window closed comes back through Activate and through a second start.
        click(env, x + 450, y + 300)
        key_in(env, wid, "ctrl+w")
        assert wait_for(lambda: not window_named(app.proc.pid, env, "Tamarack"), 30)
        assert activate(env).returncode == 0
        assert main_window(app, env, 30), "Activate showed no window"
        wid = window_named(app.proc.pid, env, "Tamarack")
        key_in(env, wid, "ctrl+w")
        assert wait_for(lambda: not window_named(app.proc.pid, env, "Tamarack"), 30)
        second = subprocess.run([app_path()], env=env, capture_output=True, timeout=120)
        assert second.returncode == 0, second.stdout + second.stderr
        assert main_window(app, env, 30), "a second start showed no window"
        ours = [path for path in glob.glob("/tmp/.Tamarack*-lock")
                if open(path).read().strip() == str(app.proc.pid)]
        assert len(ours) == 1, ours
        assert app.proc.poll() is None
        assert app.stop() == 0, app.log()
    finally:
        if app.proc.poll() is None:
            app.stop()
        app.tmp.cleanup()


def leftovers(n):
    return [p for p in ("/tmp/.Tamarack%d-lock" % n, "/tmp/.Tamarack/X%d" % n, "/tmp/.X11-unix/X%d" % n,
                        "/tmp/.X%d-lock" % n) if os.path.exists(p)]


def set_first_run_version(world, pending):
    """The version that ran before: an older one (the bottle update shows its window at the next
    start) or this one (the start goes on to the main window)."""
    if pending:
        version = "14.0.0.1"
    else:
        with open(os.path.join(os.path.dirname(os.path.dirname(app_path())), "Info.plist"), "rb") as f:
            version = plistlib.load(f)["CFBundleVersion"]
    folder = os.path.join(world.home, ".config", "Tamarack")
    os.makedirs(folder, exist_ok=True)
    for path in glob.glob(os.path.join(folder, "*.plist")):
        os.unlink(path)
    with open(os.path.join(folder, "com.pelbrook.Tamarack.plist"), "wb") as f:
        plistlib.dump({"FirstRunVersion": version}, f)


def update_window(app, env):
    wid = window_named(app.proc.pid, env, "Update")
    return wid and visible_windows(app.proc.pid, env).get(wid)


def test_sigterm_at_moments_of_start_up(desk):
    env = desk.env
    desk.create_bottle("Work")
    # Seconds after the start, or the moment a step is reached (the bottle update's window up,
    # its work running after Update was pressed); the update's window waits for the user, so
    # the later moments start with the update done before.
    moments = [0.3, 1.0, 2.0, "display", "update", "updating", 3.0, 5.0, "main", 8.0, 12.0]
    for i, moment in enumerate(moments):
        set_first_run_version(desk, pending=i < moments.index("main"))
        n = free_display()
        app = Tamarack(args=[":%d" % n], env=env, home=desk.home).start()
        try:
            if moment == "display":
                app.wait_display(120)
            elif moment in ("update", "updating"):
                found = wait_for(lambda: update_window(app, env), 120)
                assert found, (visible_windows(app.proc.pid, env), app.log())
                if moment == "updating":
                    # Update, at the window's lower right; the progress row shows while it works.
                    x, y, w, h, _ = found
                    click(env, x + w - 50, y + h - 22)
                    assert wait_for(lambda: (update_window(app, env) or found)[3] > h, 30), app.log()
            elif moment == "main":
                assert main_window(app, env), app.log()
            else:
                time.sleep(moment)
            status = app.stop()
            log = app.log()
            assert status == 0, "moment %s: status %s\n%s" % (moment, status, log)
            assert "Caught signal" not in log and "Segmentation" not in log, log
            assert not leftovers(n), (moment, leftovers(n))
        finally:
            if app.proc.poll() is None:
                app.stop(signal.SIGKILL)
            app.tmp.cleanup()


def test_host_display_ending_with_framed_windows(tmp_path):
    for round_ in range(5):
        host = HostX()
        world = BottleWorld(tmp_path / ("r%d" % round_))
        world.env.update({"DISPLAY": host.display, "QT_QPA_PLATFORM": "xcb"})
        try:
            app = start(world)
            clients = [subprocess.Popen([c, "-geometry", "+%d+%d" % (100 + 60 * i, 100 + 40 * i)],
                                        env=dict(world.env, DISPLAY=app.display),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                       for i, c in enumerate(["xterm", "xlogo", "xterm"])]
            assert wait_for(lambda: len([v for v in visible_windows(app.proc.pid, world.env).values()
                                         if v[4] in ("xterm", "xlogo")]) >= 3, 60), app.log()
            n = app.display_number
            host.proc.terminate()
            app.proc.send_signal(signal.SIGTERM)
            app.proc.wait(60)
            log = app.log()
            assert app.proc.returncode >= 0, "round %d: ended by signal %d\n%s" % (
                round_, -app.proc.returncode, log)
            assert "Caught signal" not in log, log
            assert not leftovers(n), leftovers(n)
            for c in clients:
                c.kill()
                c.wait(30)
        finally:
            if app.proc.poll() is None:
                app.stop(signal.SIGKILL)
            app.tmp.cleanup()
            world.close()
            host.proc.wait(30)


def test_bad_input(desk):
    env = desk.env
    bottle = desk.create_bottle("Gone")
    doc = os.path.join(desk.tmp, "letter.txt")
    with open(doc, "w") as f:
        f.write("hello\n")

    # A second start with a document while the first is still starting: handed over.
    first = Tamarack(args=[":%d" % free_display()], env=env, home=desk.home).start()
    try:
        time.sleep(0.5)
        second = subprocess.run([app_path(), doc], env=env, capture_output=True, timeout=120)
        assert second.returncode == 0, second.stdout + second.stderr
        first.wait_display(120)
        assert wait_for(lambda: "letter.txt" in first.log(), 120), first.log()
        # Whether the main window opened depends on whether the document came before the
        # launch finished; activating shows it either way.
        assert activate(env).returncode == 0
        assert main_window(first, env), first.log()

        # A listed bottle's folder removed: the application goes on and ends cleanly.
        assert wait_for(lambda: "Main window lists 1 bottle" in first.log(), 120), first.log()
        # As a file manager removes it: again while something still writes there.
        assert wait_for(lambda: shutil.rmtree(bottle, ignore_errors=True) or not os.path.exists(bottle), 60)
        assert activate(env).returncode == 0
        time.sleep(2)
        assert first.proc.poll() is None, first.log()

        # Activate while quitting: no window comes back, the end is clean.
        first.proc.send_signal(signal.SIGTERM)
        activate(env)
        first.proc.wait(60)
        assert first.proc.returncode == 0, first.log()
        assert "Caught signal" not in first.log()
        assert os.path.exists(doc)
    finally:
        if first.proc.poll() is None:
            first.stop(signal.SIGKILL)
        first.tmp.cleanup()
