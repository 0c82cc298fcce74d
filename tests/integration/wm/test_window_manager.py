"""The Apple-WM extension and the window manager, end to end: Tamarack on a private host X server
(no window manager there), its own window manager started with the X clients, raw extension
requests, Debian's xterm and a probe client (wm_probe)."""
import os
import random
import re
import signal
import socket
import struct
import subprocess
import time

from conftest import (PROBE, Probe, drag, geometry, host_window, parent_of, root_of, run,  # noqa: E402
                      stacking, wait_for, wm_pids)
from tamarack_harness import display_number, free_display  # noqa: E402

# ---------------------------------------------------------------- the extension

def test_requests_lengths_values_and_garbage(session):
    host, tq = session
    out = run(tq.display, PROBE, "protocol")
    assert "FAIL" not in out and "ok query-version\n" in out, out
    # The server is still there and answers.
    assert "Apple-WM" in run(tq.display, "xdpyinfo", "-queryExtensions")


def x_connect_big_endian(display_number):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect("/tmp/.X11-unix/X%d" % display_number)
    s.sendall(struct.pack(">cxHHHHxx", b"B", 11, 0, 0, 0))
    head = recv_exactly(s, 8)
    assert head[0] == 1, "connection refused"
    recv_exactly(s, struct.unpack(">H", head[6:8])[0] * 4)
    return s


def recv_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        assert chunk, "connection closed"
        data += chunk
    return data


def test_other_byte_order_gets_the_version_only(session):
    host, tq = session
    s = x_connect_big_endian(tq.display_number)
    try:
        name = b"Apple-WM"
        s.sendall(struct.pack(">BxHHxx", 98, 2 + (len(name) + 3) // 4, len(name)) + name)
        rep = recv_exactly(s, 32)
        assert rep[0] == 1 and rep[8] == 1
        major = rep[9]
        s.sendall(struct.pack(">BBH", major, 0, 1))
        rep = recv_exactly(s, 32)
        assert rep[0] == 1
        assert struct.unpack(">HIHHI", rep[2:16]) == (2, 0, 1, 3, 0)
        # Anything else is a bad request, and the connection stays usable.
        s.sendall(struct.pack(">BBHI", major, 6, 2, 1))
        err = recv_exactly(s, 32)
        assert (err[0], err[1]) == (0, 1)
        s.sendall(struct.pack(">BBH", major, 0, 2) + b"\0\0\0\0")
        err = recv_exactly(s, 32)
        assert (err[0], err[1]) == (0, 16)  # BadLength
    finally:
        s.close()


def test_native_screen_origin_on_the_root(session):
    host, tq = session
    out = run(tq.display, "xprop", "-root", "_NATIVE_SCREEN_ORIGIN")
    assert re.match(r"_NATIVE_SCREEN_ORIGIN\(INTEGER\) = -?\d+, -?\d+", out), out


def test_selection_leaves_with_its_client(session):
    host, tq = session
    # Clients that select notifications and go leave nothing behind that a later delivery
    # could reach.
    for _ in range(10):
        p = Probe(tq.display, "select", "7", "1")
        p.wait_line("selected")
        p.proc.kill()
        p.stop()
    listener = Probe(tq.display, "select", "1", "100")
    listener.wait_line("selected")
    target = Probe(tq.display, "window", "SelectTarget")
    target.window()
    frame = host_window(host, "SelectTarget")
    run(host.display, PROBE, "host-close", frame, check=True)
    m = listener.wait_line(r"event 0 2 (\d+)")
    target.wait_line("closed")
    assert int(m.group(1)) != 0
    listener.stop()
    target.stop()


# ---------------------------------------------------------------- the window manager

def test_xterm_framed_titled_classed_moved_resized_closed(session, tmp_path):
    host, tq = session
    xterm = subprocess.Popen(["xterm", "-T", "Hello", "-class", "Hx", "-geometry", "60x10+100+200"],
                             env=dict(os.environ, DISPLAY=tq.display), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        hw = host_window(host, "Hello")
        assert 'WM_CLASS(STRING) = "xterm", "Hx"' in run(host.display, "xprop", "-id", hw, "WM_CLASS")
        client = run(tq.display, "xdotool", "search", "--name", "^Hello$").split()[0]
        client = "0x%x" % int(client)
        frame = parent_of(tq.display, client)
        assert frame != root_of(tq.display)
        x, y, w, h = geometry(host.display, hw)
        cx, cy, cw, ch = geometry(tq.display, client)
        title = cy - y  # title bar height on the host
        assert 10 <= title <= 40 and (cw, ch) == (w, h - title)

        # The title region of the host window shows a title bar: several shades (gradient,
        # text), unlike the plain body of a fresh terminal.
        shot = tmp_path / "hello.txt"
        subprocess.run(["convert", "xwd:-", "-crop", "%dx%d+0+0" % (w, title), "-unique-colors",
                        "txt:%s" % shot], input=subprocess.run(
            ["xwd", "-silent", "-id", hw], capture_output=True,
            env=dict(os.environ, DISPLAY=host.display)).stdout, check=True, capture_output=True)
        assert len(shot.read_text().splitlines()) > 8

        # A drag of the title bar moves the X window.
        drag(host, x + w // 3, y + title // 2, x + w // 3 + 120, y + title // 2 + 70)
        assert wait_for(lambda: geometry(tq.display, client)[:2] == (cx + 120, cy + 70), 10), \
            geometry(tq.display, client)
        x, y = x + 120, y + 70
        assert wait_for(lambda: geometry(host.display, hw)[:2] == (x, y), 10)

        # A drag of the corner resizes it.
        drag(host, x + w - 6, y + h - 6, x + w - 6 + 90, y + h - 6 + 60)
        assert wait_for(lambda: geometry(tq.display, client)[2] >= cw + 60 and
                        geometry(tq.display, client)[3] >= ch + 40, 10), geometry(tq.display, client)

        # The close button ends xterm (it takes WM_DELETE_WINDOW).
        x, y, w, h = geometry(host.display, hw)
        run(host.display, "xdotool", "mousemove", str(x + w - 13), str(y + title // 2), "click", "1")
        xterm.wait(20)
    finally:
        if xterm.poll() is None:
            xterm.kill()
            xterm.wait()


def test_host_move_followed_and_clicks_land_there(session):
    host, tq = session
    p = Probe(tq.display, "window", "MoveMe")
    try:
        client = p.window()
        hw = host_window(host, "MoveMe")
        x, y, w, h = geometry(host.display, hw)
        cx, cy, _, _ = geometry(tq.display, client)
        dx, dy = cx - x, cy - y
        run(host.display, "xdotool", "windowmove", hw, "400", "300", check=True)
        assert wait_for(lambda: geometry(tq.display, client)[:2] == (400 + dx, 300 + dy), 10), \
            geometry(tq.display, client)
        p.wait_line(r"configure %d %d 200 150" % (400 + dx, 300 + dy))
        run(host.display, "xdotool", "mousemove", str(400 + dx + 30), str(300 + dy + 40), "click", "1",
            check=True)
        p.wait_line(r"press 30 40")
    finally:
        p.stop()


def test_focus_follows_clicks_not_the_pointer(session):
    host, tq = session
    a = Probe(tq.display, "window", "FocusA")
    b = Probe(tq.display, "window", "FocusB")
    try:
        ca, cb = a.window(), b.window()
        hb = host_window(host, "FocusB")
        host_window(host, "FocusA")
        run(host.display, "xdotool", "windowmove", hb, "700", "500", check=True)
        wait_for(lambda: geometry(tq.display, cb)[0] == 700, 10)
        ax, ay, _, _ = geometry(tq.display, ca)
        bx, by, _, _ = geometry(tq.display, cb)
        run(host.display, "xdotool", "mousemove", str(ax + 50), str(ay + 50), "click", "1", check=True)
        a.wait_line(r"press 50 50")
        run(host.display, "xdotool", "mousemove", str(bx + 50), str(by + 50), check=True)
        time.sleep(0.3)
        run(host.display, "xdotool", "type", "--delay", "50", "ab", check=True)
        a.wait_line(r"key \d+")
        time.sleep(0.5)
        assert not [l for l in b.lines if l.startswith("key")], b.lines
    finally:
        a.stop()
        b.stop()


def test_transient_stays_above_its_parent(session):
    host, tq = session
    parent = Probe(tq.display, "window", "Parent")
    try:
        pw = parent.window()
        dialog = Probe(tq.display, "window", "Dialog", pw)
        try:
            dialog.window()
            hp, hd = host_window(host, "Parent"), host_window(host, "Dialog")
            run(host.display, "xdotool", "windowmove", hd, "600", "600", check=True)
            px, py, _, _ = geometry(tq.display, pw)
            run(host.display, "xdotool", "mousemove", str(px + 20), str(py + 20), "click", "1",
                check=True)
            parent.wait_line(r"press 20 20")

            def dialog_above():
                order = stacking(host)
                return hp in order and hd in order and order.index(hd) < order.index(hp)
            assert wait_for(dialog_above, 10), stacking(host)
        finally:
            dialog.stop()
    finally:
        parent.stop()


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def test_windows_without_a_position_are_placed_apart_and_dialogs_centred(session):
    # Windows that name no position (the probe's, xlogo's) open side by side in free space,
    # not on top of each other at the corner; a transient opens centred on its parent.
    host, tq = session
    probes = [Probe(tq.display, "window", "Place%d" % i) for i in range(3)]
    env = dict(os.environ, DISPLAY=tq.display)
    xlogo = subprocess.Popen(["xlogo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dialog = None
    try:
        ids = [p.window() for p in probes]
        frames = [geometry(host.display, host_window(host, "Place%d" % i)) for i in range(3)]
        frames.append(geometry(host.display, host_window(host, "xlogo")))
        for i in range(len(frames)):
            for j in range(i):
                assert not overlap(frames[i], frames[j]), frames

        dialog = Probe(tq.display, "window", "PlaceDialog", ids[1])
        dw = dialog.window()
        host_window(host, "PlaceDialog")
        px, py, pw, ph = geometry(tq.display, ids[1])
        dx, dy, dww, dh = geometry(tq.display, dw)
        assert abs((px + pw // 2) - (dx + dww // 2)) <= 1, ((px, py, pw, ph), (dx, dy, dww, dh))
        assert abs((py + ph // 2) - (dy + dh // 2)) <= 1, ((px, py, pw, ph), (dx, dy, dww, dh))

        artifacts = os.environ.get("TQ_ARTIFACT_DIR", "/tmp")
        os.makedirs(artifacts, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(artifacts, "wm-placement.png")],
                       env=dict(os.environ, DISPLAY=host.display), timeout=60, check=True)
    finally:
        if dialog:
            dialog.stop()
        for p in probes:
            p.stop()
        xlogo.kill()
        xlogo.wait()


def test_override_redirect_left_alone(session):
    host, tq = session
    p = Probe(tq.display, "window", "popup menu")
    try:
        w = p.window()
        time.sleep(0.5)
        assert parent_of(tq.display, w) == root_of(tq.display)
    finally:
        p.stop()


def test_host_close_reaches_the_client(session):
    host, tq = session
    p = Probe(tq.display, "window", "CloseMe")
    try:
        p.window()
        run(host.display, PROBE, "host-close", host_window(host, "CloseMe"), check=True)
        p.wait_line("closed")
    finally:
        p.stop()


def test_killed_window_manager_leaves_windows_usable_and_comes_back(session):
    host, tq = session
    p = Probe(tq.display, "window", "Survivor")
    try:
        w = p.window()
        root = root_of(tq.display)
        assert wait_for(lambda: parent_of(tq.display, w) != root, 10)
        wm = wm_pids(tq.display)
        assert len(wm) == 1, wm
        os.kill(wm[0], signal.SIGKILL)
        # The window goes back to the root and stays shown...
        assert wait_for(lambda: parent_of(tq.display, w) == root, 10)
        assert "IsViewable" in run(tq.display, "xwininfo", "-id", w)
        # ...until the window manager, started again, frames it again.
        assert wait_for(lambda: parent_of(tq.display, w) != root, 20)
        assert wait_for(lambda: "window id #" in run(tq.display, "xprop", "-root",
                                                      "_NET_SUPPORTING_WM_CHECK"), 10)
    finally:
        p.stop()


def test_window_list_reaches_the_menus(session):
    host, tq = session
    # The application rebuilds its Window and tray menus from the list the window manager
    # sends, and tells the window manager so (controller notification kind 10).
    listener = Probe(tq.display, "select", "1", "100")
    listener.wait_line("selected")
    p = Probe(tq.display, "window", "Listed")
    try:
        p.window()
        listener.wait_line(r"event 0 10 0")
    finally:
        p.stop()
        listener.stop()


def test_zoom_minimise_restore_and_icon(session):
    host, tq = session
    p = Probe(tq.display, "window", "Zoomable")
    try:
        w = p.window()
        hw = host_window(host, "Zoomable")
        assert wait_for(lambda: "Icon (16 x 16)" in run(host.display, "xprop", "-id", hw,
                                                         "_NET_WM_ICON"), 10)
        x, y, fw, fh = geometry(host.display, hw)
        _, cy, _, _ = geometry(tq.display, w)
        title = cy - y
        # The zoom button (second from the right) fills the screen; again, back.
        run(host.display, "xdotool", "mousemove", str(x + fw - 33), str(y + title // 2), "click", "1",
            check=True)
        sw, sh = [int(v) for v in re.search(r"dimensions:\s+(\d+)x(\d+)",
                                             run(tq.display, "xdpyinfo")).groups()]
        assert wait_for(lambda: geometry(tq.display, w)[2:] == (sw, sh - title), 10), \
            geometry(tq.display, w)
        x2, y2, fw2, _ = geometry(host.display, hw)
        run(host.display, "xdotool", "mousemove", str(x2 + fw2 - 33), str(y2 + title // 2), "click",
            "1", check=True)
        assert wait_for(lambda: geometry(tq.display, w)[2:] == (200, 150), 10)
        # The minimise button (third) hides it; activating it shows it again.
        x, y, fw, _ = geometry(host.display, hw)
        run(host.display, "xdotool", "mousemove", str(x + fw - 53), str(y + title // 2), "click", "1",
            check=True)
        assert wait_for(lambda: "IsUnMapped" in run(host.display, "xwininfo", "-id", hw), 10)
        assert "Iconic" in run(tq.display, "xprop", "-id", w, "WM_STATE")
        run(tq.display, "xdotool", "windowactivate", "--sync", w)
        assert wait_for(lambda: "IsViewable" in run(host.display, "xwininfo", "-id", hw), 10)
        assert "Normal" in run(tq.display, "xprop", "-id", w, "WM_STATE")
    finally:
        p.stop()


def test_full_screen_request_is_honoured(session):
    host, tq = session
    p = Probe(tq.display, "window", "fullscreen")
    try:
        w = p.window()
        sw, sh = [int(v) for v in re.search(r"dimensions:\s+(\d+)x(\d+)",
                                             run(tq.display, "xdpyinfo")).groups()]
        assert wait_for(lambda: geometry(tq.display, w) == (0, 0, sw, sh), 10), geometry(tq.display, w)
    finally:
        p.stop()


def test_garbage_requests_leave_the_server_and_the_display_live(session):
    host, tq = session
    rng = random.Random(20261217)
    p = Probe(tq.display, "window", "FuzzTarget")
    w = int(p.window(), 16)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect("/tmp/.X11-unix/X%d" % tq.display_number)
    s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
    head = s.recv(8, socket.MSG_WAITALL)
    assert head[0] == 1
    setup = s.recv(struct.unpack("<H", head[6:8])[0] * 4, socket.MSG_WAITALL)
    vendor_len, formats = struct.unpack("<H", setup[16:18])[0], setup[21]
    root = struct.unpack("<I", setup[32 + (vendor_len + 3) // 4 * 4 + 8 * formats:][:4])[0]
    name = b"Apple-WM"
    s.sendall(struct.pack("<BxHHxx", 98, 2 + (len(name) + 3) // 4, len(name)) + name)
    major = s.recv(32, socket.MSG_WAITALL)[9]
    s.setblocking(False)
    ids = [0, root, w, 0xffffffff, 0x12345]
    for _ in range(3000):
        minor = rng.choice(range(16)) if rng.random() < 0.9 else rng.randrange(256)
        words = rng.randrange(1, 16)
        body = bytearray(rng.getrandbits(8) for _ in range(words * 4 - 4))
        for off in range(0, len(body) - 3, 4):      # often a real window id
            if rng.random() < 0.3:
                body[off:off + 4] = struct.pack("<I", rng.choice(ids))
        s.setblocking(True)
        s.sendall(struct.pack("<BBH", major, minor, words) + bytes(body))
        s.setblocking(False)
        try:
            while s.recv(65536):
                pass
        except BlockingIOError:
            pass
    s.close()
    p.stop()
    # The server answers, and the host display is not held: a new window shows with its title.
    assert "Apple-WM" in run(tq.display, "xdpyinfo", "-queryExtensions")
    after = Probe(tq.display, "window", "AfterFuzz")
    try:
        after.window()
        host_window(host, "AfterFuzz")
    finally:
        after.stop()


def test_host_activation_moves_the_focus(session):
    host, tq = session
    a = Probe(tq.display, "window", "ActiveA")
    b = Probe(tq.display, "window", "ActiveB")
    try:
        ca, cb = a.window(), b.window()
        host_window(host, "ActiveA")
        hb = host_window(host, "ActiveB")
        run(host.display, "xdotool", "windowmove", hb, "650", "450", check=True)
        ax, ay, _, _ = geometry(tq.display, ca)
        run(host.display, "xdotool", "mousemove", str(ax + 10), str(ay + 10), "click", "1", check=True)
        a.wait_line(r"press 10 10")
        assert wait_for(lambda: ca in run(tq.display, "xprop", "-root", "_NET_ACTIVE_WINDOW"), 10)
        # The host (its taskbar, say) activates B's window: the X focus follows.
        run(host.display, "xdotool", "windowfocus", hb, check=True)
        assert wait_for(lambda: cb in run(tq.display, "xprop", "-root", "_NET_ACTIVE_WINDOW"), 10)
        run(host.display, "xdotool", "type", "--delay", "50", "x", check=True)
        b.wait_line(r"key \d+")
    finally:
        a.stop()
        b.stop()


def test_window_manager_waits_for_a_server_starting_its_next_generation():
    # A server whose last client has just left refuses connections for a moment while it
    # starts again; a window manager started then must not give up at once.
    wm = os.path.join(os.environ["TQ_BUILD_DIR"], "Tamarack.app/Contents/SharedSupport/X11/bin/quartz-wm")
    n = free_display(display_number(2000 + (os.getpid() * 11) % 900))
    proc = subprocess.Popen([wm], env=dict(os.environ, DISPLAY=":%d" % n),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    xvfb = None
    try:
        time.sleep(0.5)
        xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Xvfb has no Apple-WM extension: the window manager says so once it is connected.
        line = proc.stdout.readline()
        assert "no Apple-WM extension" in line, line
    finally:
        proc.kill()
        proc.wait(30)
        if xvfb:
            xvfb.terminate()
            xvfb.wait(30)
