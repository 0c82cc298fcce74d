"""Drawing and the cursor end to end: Tamarack rootless on a private host X server without a
window manager, Debian's X clients on the embedded server."""
import os
import re
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import wait_for  # noqa: E402
from test_window_plugin_mode import (client_window, frame_at, host_frames, rgb, run,  # noqa: E402
                                     start_client)


def geometry(display, wid):
    """(x, y, width, height, border) of a window; xwininfo's absolute upper-left corner is the
    corner of the border."""
    out = run("xwininfo", "-display", display, "-id", wid)
    value = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height"), value("Border width"))


def same_pixels(tamarack, host, window, frame, size):
    tmp = os.path.join(tamarack.home, "shot")
    run("xwd", "-silent", "-display", tamarack.display, "-id", window, "-out", tmp + "-x.xwd")
    run("xwd", "-silent", "-display", host.display, "-id", frame, "-out", tmp + "-h.xwd")
    embedded, shown = rgb(tmp + "-x.xwd"), rgb(tmp + "-h.xwd")
    return len(embedded) == size[0] * size[1] * 3 and embedded == shown


X11PERF_OPS = ["-rect10", "-rect500", "-fcircle100", "-fspcircle100", "-line500", "-seg100",
               "-srect10", "-tilerect10", "-copywinwin500", "-copypixwin500", "-copywinpix500",
               "-scroll500", "-ftext", "-polytext", "-trap10", "-triangle10", "-putimage500",
               "-shmput500", "-getimage500"]


def test_x11perf_draws_without_error_and_the_host_shows_what_the_server_holds(host, tamarack):
    out = subprocess.run(["x11perf", "-display", tamarack.display, "-repeat", "1", "-reps", "20"]
                         + X11PERF_OPS, capture_output=True, text=True, timeout=300)
    results = re.findall(r"reps @ .*/sec\)", out.stdout)
    assert out.returncode == 0 and len(results) == len(X11PERF_OPS), out.stdout + out.stderr
    assert "X Error" not in out.stdout + out.stderr
    assert tamarack.proc.poll() is None, tamarack.log()

    # Stopped while it draws, x11perf's window on the host shows what the server holds.
    perf = subprocess.Popen(["x11perf", "-display", tamarack.display, "-repeat", "1", "-time",
                             "60", "-ftext"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # x11perf's drawing window has no name: the 600x600 top-level window.
        def drawing_window():
            out = run("xwininfo", "-display", tamarack.display, "-root", "-children")
            m = re.search(r"(0x[0-9a-f]+) .*\s600x600\+", out)
            return m.group(1) if m else None
        window = wait_for(drawing_window, 30)
        assert window
        time.sleep(2)
        perf.send_signal(signal.SIGSTOP)
        x, y, w, h, b = geometry(tamarack.display, window)
        frame = wait_for(lambda: frame_at(host, w + 2 * b, h + 2 * b, x, y), 10)
        assert frame, ((x, y, w, h, b), host_frames(host))
        assert wait_for(lambda: same_pixels(tamarack, host, window, frame,
                                            (w + 2 * b, h + 2 * b)), 20, 0.3)
    finally:
        perf.send_signal(signal.SIGCONT)
        perf.kill()
        perf.wait()


def host_cursor(host):
    tool = os.environ.get("TQ_CURSOR_IMAGE")
    return run(tool, host.display).strip()


def embedded_cursor(tamarack):
    return run(os.environ["TQ_CURSOR_IMAGE"], tamarack.display).strip()


@pytest.mark.skipif(not os.environ.get("TQ_CURSOR_IMAGE"), reason="needs the cursor_image tool")
def test_the_host_shows_the_x_cursor_over_framed_windows(host, tamarack):
    logo = start_client(tamarack.display, "xlogo", "-geometry", "200x150+100+80")
    term = start_client(tamarack.display, "xterm", "-geometry", "40x10+400+300")
    try:
        assert wait_for(lambda: frame_at(host, 202, 152, 100, 80), 30)
        xterm = client_window(tamarack.display, "xterm")
        hx = dict(os.environ, DISPLAY=host.display)
        # Over xlogo, which has no cursor of its own: the root's cursor. The theme's watch is
        # animated, so its frames are compared by size and hot spot.
        run("xsetroot", "-display", tamarack.display, "-cursor_name", "watch")
        subprocess.run(["xdotool", "mousemove", "150", "120"], env=hx, timeout=30)
        shape = lambda image: image.split()[:2]
        assert wait_for(lambda: shape(host_cursor(host)) == shape(embedded_cursor(tamarack)), 10)
        watch = host_cursor(host)
        run("xsetroot", "-display", tamarack.display, "-cursor_name", "left_ptr")
        assert wait_for(lambda: host_cursor(host) == embedded_cursor(tamarack)
                        and shape(host_cursor(host)) != shape(watch), 10), \
            (host_cursor(host), embedded_cursor(tamarack))
        pointer = host_cursor(host)
        # Over the terminal: its I-beam, pixel for pixel.
        x, y, w, h, b = geometry(tamarack.display, xterm)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], env=hx,
                       timeout=30)
        assert wait_for(lambda: host_cursor(host) != pointer
                        and host_cursor(host) == embedded_cursor(tamarack), 10), \
            (host_cursor(host), embedded_cursor(tamarack))
    finally:
        logo.kill()
        term.kill()


def test_a_warp_on_the_embedded_server_moves_the_host_pointer(host, tamarack):
    ex = dict(os.environ, DISPLAY=tamarack.display)
    hx = dict(os.environ, DISPLAY=host.display)

    def host_pointer():
        out = run("xdotool", "getmouselocation", env=hx)
        m = re.match(r"x:(-?\d+) y:(-?\d+)", out)
        return (int(m.group(1)), int(m.group(2))) if m else None

    logo = start_client(tamarack.display, "xlogo", "-geometry", "200x150+100+80")
    try:
        # The pointer is the user's while another application is active: X11 first becomes the
        # active application by a click on one of its windows.
        assert wait_for(lambda: frame_at(host, 202, 152, 100, 80), 30)
        run("xdotool", "mousemove", "150", "120", "click", "1", env=hx)
        # The first warp of the process only counts as seen; every later one moves the pointer.
        run("xdotool", "mousemove", "10", "10", env=ex)
        for target in [(50, 60), (321, 234)]:
            assert wait_for(lambda: run("xdotool", "mousemove", str(target[0]), str(target[1]),
                                        env=ex) is not None and host_pointer() == target,
                            10, 0.3), host_pointer()
    finally:
        logo.kill()
