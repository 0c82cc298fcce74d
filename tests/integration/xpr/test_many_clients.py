"""Many X clients started at once (xterm, xcalc, xlogo, xeyes, a Tk and a Qt program): every
host window shows what the embedded server holds for its X window, also after the windows
are moved and typed into; without and with the window manager (the product as a user starts
it). Screenshots of the host display are kept in TQ_ARTIFACT_DIR."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import HostX, tamarack_with_x_clients, wait_for  # noqa: E402
from test_drawing_and_cursor import geometry, same_pixels  # noqa: E402
from test_window_plugin_mode import frame_at, host_frames, rgb, run  # noqa: E402

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR", "/tmp")

TK_SCRIPT = """wm title . many-tk
wm geometry . 220x150+20+330
canvas .c -width 220 -height 110 -background #e0c060
.c create rectangle 20 20 120 80 -fill #2060a0
.c create text 150 50 -text Tk
entry .e
pack .c .e
focus .e
"""


def clients(tmp, qt_client):
    tk = os.path.join(tmp, "many.tcl")
    with open(tk, "w") as f:
        f.write(TK_SCRIPT)
    table = [
        ("many-xterm", ["xterm", "-T", "many-xterm", "-geometry", "40x8+20+20"]),
        ("many-xcalc", ["xcalc", "-title", "many-xcalc", "-geometry", "+420+20"]),
        ("many-xlogo", ["xlogo", "-title", "many-xlogo", "-geometry", "150x150+700+20"]),
        ("many-xeyes", ["xeyes", "+shape", "-title", "many-xeyes", "-geometry", "150x100+900+20"]),
        ("many-tk", ["wish", tk]),
    ]
    if qt_client:
        table.append(("many-qt", [qt_client, "many-qt", "700", "330"]))
    return table


def window_named(display, name):
    out = run("xdotool", "search", "--name", "^%s$" % name, env=dict(os.environ, DISPLAY=display))
    ids = out.split()
    return "0x%x" % int(ids[0]) if ids else None


def shown_as_held(host, tamarack, window):
    x, y, w, h, b = geometry(tamarack.display, window)
    frame = frame_at(host, w + 2 * b, h + 2 * b, x, y)
    return frame and same_pixels(tamarack, host, window, frame, (w + 2 * b, h + 2 * b))


def keep_screenshot(host, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, name)],
                   env=dict(os.environ, DISPLAY=host.display), timeout=60)


def test_clients_started_at_once_show_what_the_server_holds(host, tamarack, tmp_path):
    env = dict(os.environ, DISPLAY=tamarack.display, QT_QPA_PLATFORM="xcb")
    table = clients(str(tmp_path), os.environ.get("TQ_QT_CLIENT"))
    procs = [subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for _, cmd in table]
    try:
        windows = {}
        for name, _ in table:
            windows[name] = wait_for(lambda: window_named(tamarack.display, name), 60)
            assert windows[name], "%s showed no window" % name
        black = [name for name, window in windows.items()
                 if not wait_for(lambda: shown_as_held(host, tamarack, window), 20, 0.3)]
        keep_screenshot(host, "many-clients-at-once.png")
        assert not black, (black, host_frames(host), tamarack.log())

        # Moved on the embedded server and typed into on the host, the Tk window shows its new
        # contents.
        tk = windows["many-tk"]
        run("xdotool", "windowmove", "--sync", tk, "300", "600",
            env=dict(os.environ, DISPLAY=tamarack.display))
        x, y, w, h, _ = geometry(tamarack.display, tk)
        run("xdotool", "mousemove", str(x + w // 2), str(y + h - 15), "click", "1", "type",
            "--delay", "30", "hello tk", env=dict(os.environ, DISPLAY=host.display))
        ok = wait_for(lambda: shown_as_held(host, tamarack, tk), 20, 0.3)
        keep_screenshot(host, "many-clients-tk-moved-and-typed.png")
        assert ok, host_frames(host)
    finally:
        for p in procs:
            p.kill()
            p.wait()


def client_area_shown(host, tamarack, window, tmp):
    """With the window manager: the client area of the host frame (the window manager's frame
    carries the title bar) holds what the server holds for the client window."""
    x, y, w, h, b = geometry(tamarack.display, window)
    frames = [f for f in host_frames(host) if f[3] <= x and f[4] <= y and
              x + w + 2 * b <= f[3] + f[1] and y + h + 2 * b <= f[4] + f[2] and f[1] < 4000]
    if not frames:
        return False
    fid, fw, fh, fx, fy = frames[-1]
    run("xwd", "-silent", "-display", tamarack.display, "-id", window, "-out", tmp + "-x.xwd")
    run("xwd", "-silent", "-display", host.display, "-id", fid, "-out", tmp + "-h.xwd")
    embedded = rgb(tmp + "-x.xwd")
    shown = subprocess.run(["convert", "xwd:" + tmp + "-h.xwd", "-crop", "%dx%d+%d+%d" % (
        w + 2 * b, h + 2 * b, x - fx, y - fy), "rgb:-"], capture_output=True, timeout=60).stdout
    return len(embedded) == (w + 2 * b) * (h + 2 * b) * 3 and embedded == shown


def test_clients_started_at_once_under_the_window_manager(tmp_path):
    with HostX(size="1280x1024") as host:
        tq = tamarack_with_x_clients(host.display)
        with tq:
            tq.wait_display()
            tq.put_away_own_windows(host.display)
            assert wait_for(lambda: "window id #" in run("xprop", "-display", tq.display, "-root",
                                                          "_NET_SUPPORTING_WM_CHECK"), 30), tq.log()
            env = dict(os.environ, DISPLAY=tq.display, QT_QPA_PLATFORM="xcb")
            table = clients(str(tmp_path), os.environ.get("TQ_QT_CLIENT"))
            procs = [subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL) for _, cmd in table]
            try:
                windows = {}
                for name, _ in table:
                    windows[name] = wait_for(lambda: window_named(tq.display, name), 60)
                    assert windows[name], "%s showed no window" % name
                shot = str(tmp_path / "shot")
                black = [name for name, window in windows.items()
                         if not wait_for(lambda: client_area_shown(host, tq, window, shot), 20, 0.3)]
                keep_screenshot(host, "many-clients-with-window-manager.png")
                assert not black, (black, host_frames(host), tq.log())
            finally:
                for p in procs:
                    p.kill()
                    p.wait()
