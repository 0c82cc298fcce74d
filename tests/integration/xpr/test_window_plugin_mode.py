"""Rootless windows through the window plugin: every top-level X window of the embedded server
becomes a window of the host X server."""
import os
import plistlib
import re
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from rawx import RawX  # noqa: E402
from tamarack_harness import HostX, Tamarack, free_display, wait_for  # noqa: E402


def run(*cmd, env=None):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=60, env=env).stdout


def host_frames(host):
    """The host's top-level windows as (id, width, height, x, y), bottom of the stack first."""
    out = run("xwininfo", "-display", host.display, "-root", "-children")
    frames = []
    for line in out.splitlines():
        m = re.match(r"\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", line)
        if m:
            frames.append((m.group(1),) + tuple(int(v) for v in m.groups()[1:]))
    frames.reverse()    # xwininfo lists the top of the stack first
    return frames


def frame_at(host, width, height, x, y):
    for f in host_frames(host):
        if f[1:] == (width, height, x, y):
            return f[0]
    return None


def map_state(host, wid):
    m = re.search(r"Map State: (\w+)", run("xwininfo", "-display", host.display, "-id", wid))
    return m.group(1) if m else None


def client_window(display, name):
    """The embedded server's top-level window of a client, by its name."""
    def find():
        out = run("xdotool", "search", "--name", "^%s$" % name, env=dict(os.environ, DISPLAY=display))
        ids = out.split()
        return ids[0] if ids else None
    wid = wait_for(find, 60)
    assert wid, "no window named %s" % name
    return "0x%x" % int(wid)


def start_client(display, *cmd):
    return subprocess.Popen(list(cmd), env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def rgb(path):
    return subprocess.run(["convert", "xwd:" + path, "rgb:-"], capture_output=True, check=True,
                          timeout=60).stdout


@pytest.mark.parametrize("strip", [0, 24])
def test_screen_is_the_host_display_less_the_menu_bar_strip(host, strip):
    if strip:
        # A desktop panel at the top: the host's usable area starts below it.
        run("xprop", "-display", host.display, "-root", "-format", "_NET_WORKAREA", "32c", "-set",
            "_NET_WORKAREA", "0,%d,1280,%d" % (strip, 1024 - strip))
        run("xprop", "-display", host.display, "-root", "-format", "_NET_SUPPORTED", "32a", "-set",
            "_NET_SUPPORTED", "_NET_WORKAREA")
    with Tamarack(env={"DISPLAY": host.display}) as t:
        info = run("xdpyinfo", "-display", t.wait_display())
        assert "dimensions:    1280x%d pixels" % (1024 - strip) in info


def store_prefs(t, values):
    path = os.path.join(t.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(values, f)


@pytest.mark.parametrize("xinerama", [True, False])
def test_work_area_is_published_only_with_pseudoramix(host, xinerama):
    t = Tamarack(env={"DISPLAY": host.display, "TQ_DISPLAYS": "0,0,1024,768;1024,0,800,600"})
    store_prefs(t, {"Xinerama": xinerama})
    with t:
        display = t.wait_display()
        out = run("xprop", "-display", display, "-root", "_TQ_WORKAREA")
        if xinerama:
            assert "_TQ_WORKAREA(CARDINAL) = 0, 0, 1024, 768, 1024, 0, 800, 600" in out, out
            assert "dimensions:    1824x768 pixels" in run("xdpyinfo", "-display", display)
        else:
            assert "_TQ_WORKAREA(" not in out, out


def test_top_level_window_becomes_a_host_window_with_the_same_pixels(host, tamarack):
    client = start_client(tamarack.display, "xlogo", "-geometry", "200x150+100+80")
    try:
        # The frame holds the window with its one-pixel border.
        frame = wait_for(lambda: frame_at(host, 202, 152, 100, 80), 30)
        assert frame, host_frames(host)
        window = client_window(tamarack.display, "xlogo")

        def same_pixels():
            tmp = os.path.join(tamarack.home, "shot")
            run("xwd", "-silent", "-display", tamarack.display, "-id", window, "-out", tmp + "-x.xwd")
            run("xwd", "-silent", "-display", host.display, "-id", frame, "-out", tmp + "-h.xwd")
            # Both images hold the window with its border.
            embedded = rgb(tmp + "-x.xwd")
            shown = rgb(tmp + "-h.xwd")
            return len(embedded) == 202 * 152 * 3 and embedded == shown
        # Drawing reaches the host in batches: poll until the frame shows the window's pixels.
        assert wait_for(same_pixels, 20, 0.2)
        native = run("xprop", "-display", tamarack.display, "-id", window, "_NATIVE_WINDOW_ID")
        assert re.search(r"_NATIVE_WINDOW_ID\(INTEGER\) = \d+", native), native
    finally:
        client.kill()


def test_map_unmap_raise_and_lower_follow_on_the_host(host, tamarack):
    a = start_client(tamarack.display, "xlogo", "-name", "alpha", "-geometry", "200x150+100+80")
    b = start_client(tamarack.display, "xlogo", "-name", "beta", "-geometry", "200x150+150+120")
    env = dict(os.environ, DISPLAY=tamarack.display)
    try:
        fa = wait_for(lambda: frame_at(host, 202, 152, 100, 80), 30)
        fb = wait_for(lambda: frame_at(host, 202, 152, 150, 120), 30)
        assert fa and fb
        wa = client_window(tamarack.display, "alpha")

        def order():
            ids = [f[0] for f in host_frames(host)]
            return ids.index(fa) < ids.index(fb) and "a-below" or "a-above"

        run("xdotool", "windowraise", wa, env=env)
        assert wait_for(lambda: order() == "a-above", 10)
        subprocess.run(["xdotool", "windowlower", wa], env=env, check=False)
        run("xdotool", "windowraise", client_window(tamarack.display, "beta"), env=env)
        assert wait_for(lambda: order() == "a-below", 10)

        run("xdotool", "windowunmap", wa, env=env)
        assert wait_for(lambda: map_state(host, fa) != "IsViewable", 10)
        run("xdotool", "windowmap", wa, env=env)
        assert wait_for(lambda: map_state(host, fa) == "IsViewable", 10)
    finally:
        a.kill()
        b.kill()


def test_shaped_window_gives_a_shaped_host_window(host, tamarack):
    client = start_client(tamarack.display, "xeyes", "-geometry", "150x100+400+300")
    try:
        frame = wait_for(lambda: frame_at(host, 152, 102, 400, 300), 30)
        assert frame, host_frames(host)
        shape = run("xwininfo", "-display", host.display, "-id", frame, "-shape")
        assert re.search(r"Window shape extents:\s+\d+x\d+", shape), shape
        assert "No window shape defined" not in shape
    finally:
        client.kill()


def test_moving_a_window_over_another_exposes_nothing_below(host, tamarack):
    lower = start_client(tamarack.display, "xlogo", "-name", "lower", "-geometry", "200x150+100+100")
    upper = start_client(tamarack.display, "xlogo", "-name", "upper", "-geometry", "100x80+500+500")
    env = dict(os.environ, DISPLAY=tamarack.display)
    watch = None
    try:
        assert wait_for(lambda: frame_at(host, 202, 152, 100, 100), 30)
        assert wait_for(lambda: frame_at(host, 102, 82, 500, 500), 30)
        lw = client_window(tamarack.display, "lower")
        uw = client_window(tamarack.display, "upper")
        log = os.path.join(tamarack.home, "xev.log")
        with open(log, "wb") as out:
            watch = subprocess.Popen(["xev", "-display", tamarack.display, "-id", lw, "-event", "exposure"],
                                     stdout=out, stderr=subprocess.DEVNULL)
        time.sleep(0.5)   # let xev select its events before the windows move
        for x, y in [(120, 110), (160, 140), (220, 160), (500, 500)]:
            run("xdotool", "windowmove", uw, str(x), str(y), env=env)
            assert wait_for(lambda: frame_at(host, 102, 82, x, y), 10)
        run("xdpyinfo", "-display", tamarack.display)   # a round trip after the last move
        time.sleep(0.5)
        watch.terminate()
        watch.wait(10)
        with open(log) as f:
            assert "Expose" not in f.read()
    finally:
        if watch and watch.poll() is None:
            watch.kill()
        lower.kill()
        upper.kill()


def test_windows_mapped_and_destroyed_in_a_loop_leave_nothing_behind(host, tamarack):
    def small_frames():
        return [f for f in host_frames(host) if f[1:3] == (20, 20)]

    # Keep one client connected so that the server does not reset between the rounds.
    keeper = start_client(tamarack.display, "xlogo", "-geometry", "50x50+900+900")
    try:
        assert wait_for(lambda: frame_at(host, 52, 52, 900, 900), 30)
        subprocess.run([os.environ["TQ_MANY_WINDOWS"], "10", "200"], check=True, timeout=300,
                       env=dict(os.environ, DISPLAY=tamarack.display))
        # None of the 20x20 windows is left once the host has caught up.
        assert wait_for(lambda: not small_frames(), 30), small_frames()
        assert frame_at(host, 52, 52, 900, 900)
        assert tamarack.proc.poll() is None
    finally:
        keeper.kill()
    assert wait_for(lambda: not frame_at(host, 52, 52, 900, 900), 30)


def test_terminal_text_reaches_the_host_window(host, tamarack):
    # The terminal stays until the test ends it, however long a loaded machine takes.
    client = start_client(tamarack.display, "xterm", "-T", "greeting", "-geometry", "40x10+50+50",
                          "-e", "sh", "-c", "echo hello; exec sleep 3600")
    try:
        window = client_window(tamarack.display, "greeting")

        def frame_of_window():
            # The terminal may still size itself to its font: read its outer size each time.
            geometry = run("xwininfo", "-display", tamarack.display, "-id", window)
            w = int(re.search(r"Width: (\d+)", geometry).group(1))
            h = int(re.search(r"Height: (\d+)", geometry).group(1))
            bw = int(re.search(r"Border width: (\d+)", geometry).group(1))
            return frame_at(host, w + 2 * bw, h + 2 * bw, 50, 50)
        frame = wait_for(frame_of_window, 30)
        assert frame, host_frames(host)
        tmp = os.path.join(tamarack.home, "term")

        def shows_the_text():
            run("xwd", "-silent", "-display", tamarack.display, "-id", window, "-out", tmp + "-x.xwd")
            run("xwd", "-silent", "-display", host.display, "-id", frame, "-out", tmp + "-h.xwd")
            embedded, shown = rgb(tmp + "-x.xwd"), rgb(tmp + "-h.xwd")
            # Text was drawn (not a blank window), and the host shows exactly those pixels.
            return len(set(embedded)) > 1 and embedded == shown
        assert wait_for(shows_the_text, 20, 0.2)
    finally:
        client.kill()


def test_host_click_and_key_arrive_in_the_window_under_them(host, tamarack):
    log = os.path.join(tamarack.home, "xev.log")
    with open(log, "wb") as out:
        xev = subprocess.Popen(["xev", "-display", tamarack.display, "-geometry", "200x150+100+80",
                                "-event", "button", "-event", "keyboard"], stdout=out,
                               stderr=subprocess.DEVNULL)
    try:
        # xev's window has a border of 2: its host window is 204x154 at the same place.
        assert wait_for(lambda: frame_at(host, 204, 154, 100, 80), 30), host_frames(host)
        hostenv = dict(os.environ, DISPLAY=host.display)

        def seen(kind):
            with open(log) as f:
                return kind in f.read()
        # The first click may only activate the window on the host: click until one arrives.
        assert wait_for(lambda: run("xdotool", "mousemove", "150", "130", "click", "1", env=hostenv) is not None
                        and seen("ButtonPress"), 20, 0.5)
        assert wait_for(lambda: run("xdotool", "key", "a", env=hostenv) is not None and seen("KeyPress"), 20, 0.5)
        with open(log) as f:
            text = f.read()
        press = re.search(r"ButtonPress event.*?\n.*?\((-?\d+),(-?\d+)\), root:\((-?\d+),(-?\d+)\).*?\n.*?button (\d+)",
                          text)
        assert press, text
        # Window coordinates are inside the 2-pixel border.
        assert press.groups() == ("48", "48", "150", "130", "1")
        assert re.search(r"KeyPress event.*?\n.*?\n.*?keysym 0x61, a\)", text), text
    finally:
        xev.kill()


def test_without_pseudoramix_the_pointer_reaches_the_screen_of_every_display():
    # Two displays side by side and PseudoramiX off: one X screen per display. Clicks on an X
    # window of either screen reach it at its own coordinates, in both directions.
    with HostX("2048x768") as wide:
        t = Tamarack(env={"DISPLAY": wide.display, "TQ_DISPLAYS": "0,0,1024,768;1024,0,1024,768"})
        store_prefs(t, {"Xinerama": False})
        with t:
            display = t.wait_display()
            t.put_away_own_windows(wide.display)
            assert "number of screens:    2" in run("xdpyinfo", "-display", display)
            hostenv = dict(os.environ, DISPLAY=wide.display)
            logs, clients = {}, []
            try:
                for screen, x in ((1, 1024), (0, 0)):
                    logs[screen] = os.path.join(t.home, "xev-%d.log" % screen)
                    with open(logs[screen], "wb") as out:
                        clients.append(subprocess.Popen(
                            ["xev", "-display", "%s.%d" % (display, screen), "-geometry",
                             "200x150+100+80", "-event", "button"], stdout=out, stderr=subprocess.DEVNULL))
                    assert wait_for(lambda: frame_at(wide, 204, 154, x + 100, 80), 30), host_frames(wide)

                def clicked(screen):
                    x = 1024 * screen + 150
                    run("xdotool", "mousemove", "--sync", str(x), "130", "click", "1", env=hostenv)
                    with open(logs[screen]) as f:
                        return re.search(r"ButtonPress event.*?\n.*?\((-?\d+),(-?\d+)\), root:\((-?\d+),(-?\d+)\)",
                                         f.read())
                for screen in (1, 0, 1):
                    open(logs[screen], "w").close()
                    press = wait_for(lambda: clicked(screen), 20, 0.5)
                    assert press, "no click on screen %d" % screen
                    assert press.groups() == ("48", "48", "150", "130")
                    where = run("xdotool", "getmouselocation", env=dict(os.environ, DISPLAY=display))
                    assert "screen:%d" % screen in where, where
            finally:
                for c in clients:
                    c.kill()


def test_host_layout_change_moves_the_screen_work_area_and_frames(host):
    # A desktop panel appears at the top of the host while X windows are shown: the X screen
    # shrinks to the area below it, the work area follows, and the frames move down with it.
    t = Tamarack(env={"DISPLAY": host.display})
    store_prefs(t, {"Xinerama": True})
    with t:
        display = t.wait_display()
        t.put_away_own_windows(host.display)
        assert "dimensions:    1280x1024 pixels" in run("xdpyinfo", "-display", display)
        client = start_client(display, "xlogo", "-geometry", "200x150+100+80")
        try:
            assert wait_for(lambda: frame_at(host, 202, 152, 100, 80), 30), host_frames(host)
            run("xprop", "-display", host.display, "-root", "-format", "_NET_SUPPORTED", "32a",
                "-set", "_NET_SUPPORTED", "_NET_WORKAREA")
            run("xprop", "-display", host.display, "-root", "-format", "_NET_WORKAREA", "32c",
                "-set", "_NET_WORKAREA", "0,24,1280,1000")
            assert wait_for(lambda: "dimensions:    1280x1000 pixels" in run("xdpyinfo", "-display", display),
                            30), run("xdpyinfo", "-display", display)
            assert wait_for(lambda: "= 0, 0, 1280, 1000" in run("xprop", "-display", display, "-root",
                                                                 "_TQ_WORKAREA"), 30)
            assert wait_for(lambda: frame_at(host, 202, 152, 100, 104), 30), host_frames(host)
        finally:
            client.kill()


def test_root_window_reads_what_the_host_shows_of_the_x_windows(host, tamarack):
    client = start_client(tamarack.display, "xlogo", "-geometry", "200x150+100+80")
    try:
        assert wait_for(lambda: frame_at(host, 202, 152, 100, 80), 30), host_frames(host)
        tmp = os.path.join(tamarack.home, "root")

        def crop(display, path):
            run("xwd", "-silent", "-root", "-display", display, "-out", path)
            return subprocess.run(["convert", "xwd:" + path, "-crop", "202x152+100+80", "rgb:-"],
                                  capture_output=True, timeout=60).stdout

        def same():
            embedded = crop(tamarack.display, tmp + "-x.xwd")
            shown = crop(host.display, tmp + "-h.xwd")
            # The logo's black strokes and white ground, not an empty image.
            return len(embedded) == 202 * 152 * 3 and embedded == shown and len(set(embedded)) > 1
        assert wait_for(same, 20, 0.2)
    finally:
        client.kill()


def pointer_grabbed(display):
    """True while another client of the display holds an active pointer grab."""
    with RawX(display) as x:
        # GrabPointer of the root: AlreadyGrabbed (1) while someone else holds it.
        reply = x.request(26, 0, x.pack("IHBBIII", x.root, 0, 1, 1, 0, 0, 0))
        if reply[1] == 0:
            x.send(27, 0, x.pack("I", 0))
            x.sync()
        return reply[1] == 1


def test_pointer_grab_of_a_client_takes_a_click_on_the_desktop(host, tamarack):
    # xmag grabs the pointer until the area to magnify is clicked; a click on the host's desktop,
    # outside every X window, reaches it and ends the grab.
    client = start_client(tamarack.display, "xmag")
    host_env = dict(os.environ, DISPLAY=host.display)
    x_env = dict(os.environ, DISPLAY=tamarack.display)
    try:
        def xmag_shown():
            return run("xdotool", "search", "--onlyvisible", "--name", "xmag", env=x_env).split()

        def click_on_the_desktop():
            # Clicked again until xmag, once it holds its grab, takes the click and shows what
            # it magnifies (a probe of the grab could take it away from xmag while it starts).
            run("xdotool", "mousemove", "--sync", "700", "600", "click", "1", env=host_env)
            return wait_for(xmag_shown, 3)
        assert wait_for(click_on_the_desktop, 60), client.poll()
        assert not pointer_grabbed(tamarack.display)
    finally:
        client.kill()


def test_focus_placeholder_shows_nothing_on_the_host(host, tamarack):
    # A click on an X window makes X11 active: the application's key focus moves to its focus
    # placeholder, a mapped host window with nothing to show.
    client = start_client(tamarack.display, "xlogo", "-geometry", "200x150+100+80")
    host_env = dict(os.environ, DISPLAY=host.display)
    try:
        assert wait_for(lambda: frame_at(host, 202, 152, 100, 80), 30), host_frames(host)
        run("xdotool", "mousemove", "--sync", "150", "150", "click", "1", env=host_env)

        def placeholder():
            ids = run("xdotool", "search", "--onlyvisible", "--name", "^X11 focus$", env=host_env).split()
            return ids[0] if ids else None
        wid = wait_for(placeholder, 30)
        assert wid, host_frames(host)
        shape = run("xwininfo", "-display", host.display, "-id", wid, "-shape")
        # An empty bounding shape: no part of the window reaches the screen.
        assert re.search(r"Window shape extents:\s+0x0\+", shape), shape
    finally:
        client.kill()


def test_full_screen_shows_the_x_windows(host):
    # The front-end alone: no window of the application but the one showing the X screen, which
    # shows the X windows; their own frames stay off the host.
    t = Tamarack(args=["-nostartx", "-fullscreen", ":%d" % free_display()],
                 env={"DISPLAY": host.display, "TQ_FRONTEND_ONLY": "1"})
    store_prefs(t, {"ShowStartupHelp": False})
    with t:
        display = t.wait_display()
        assert wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--name", "^X11$",
                                    env=dict(os.environ, DISPLAY=host.display)).split(), 30)
        # An idle connection keeps the server from resetting under xlogo as it connects (see
        # the tamarack fixture).
        hold = RawX(display)
        client = start_client(display, "xlogo", "-geometry", "200x150+100+80")
        try:
            window = client_window(display, "xlogo")
            tmp = os.path.join(t.home, "shot")

            def shown():
                # The window showing the X screen on the host holds the X window's pixels.
                run("xwd", "-silent", "-display", display, "-id", window, "-out", tmp + "-x.xwd")
                run("xwd", "-silent", "-root", "-display", host.display, "-out", tmp + "-h.xwd")
                embedded = rgb(tmp + "-x.xwd")
                screen = subprocess.run(["convert", "xwd:" + tmp + "-h.xwd", "-crop", "202x152+100+80",
                                         "rgb:-"], capture_output=True, timeout=60).stdout
                return len(embedded) == 202 * 152 * 3 and embedded == screen
            assert wait_for(shown, 30, 0.5)
            # Only the window showing the X screen is on the host: the X window's own frame
            # is not shown beside it.
            assert not frame_at(host, 202, 152, 100, 80) or \
                map_state(host, frame_at(host, 202, 152, 100, 80)) != "IsViewable"
            assert not run("xdotool", "search", "--onlyvisible", "--name", "^xlogo$",
                           env=dict(os.environ, DISPLAY=host.display)).split()
        finally:
            client.kill()
            hold.close()
