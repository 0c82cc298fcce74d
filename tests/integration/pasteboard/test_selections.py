"""The pasteboard end to end on a private host X server: text (UTF-8 included), PNG images and
large values crossing between the host clipboard and the embedded server's selections through
the pasteboard proxy, owners that never answer or answer garbage, and, without the proxy, the
server's own bridge between the host clipboard and CUT_BUFFER0 when X11 is shown and hidden."""
import contextlib
import os
import re
import signal
import struct
import subprocess
import sys
import time
import zlib

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import (HostX, Tamarack, display_number, free_display, wait_for,  # noqa: E402
                              x11_client_pids)

OWNER = os.environ.get("TQ_PB_OWNER", "pb_owner")
# The X clients Tamarack starts again after they end abnormally: this many times in a row; one
# that ran this long before it ended starts a new row.
RESTARTS_IN_A_ROW = 5
RESTART_CALM_SECONDS = 10


def env_for(display):
    return dict(os.environ, DISPLAY=display)


class Copies:
    """xclip processes holding a selection in the foreground; all ended when the test ends."""

    def __init__(self):
        self.procs = []

    def copy(self, display, data, selection="clipboard", target=None):
        cmd = ["xclip", "-quiet", "-selection", selection, "-i"]
        if target:
            cmd += ["-t", target]
        proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env_for(display))
        proc.stdin.write(data)
        proc.stdin.close()
        self.procs.append(proc)
        return proc

    def owner(self, display, mode, selection="CLIPBOARD"):
        proc = subprocess.Popen([OWNER, mode, selection], stdout=subprocess.PIPE, text=True,
                                env=env_for(display))
        assert proc.stdout.readline().strip() == "ready"
        self.procs.append(proc)
        return proc

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
            proc.wait(10)


@pytest.fixture
def copies():
    c = Copies()
    yield c
    c.close()


def paste(display, selection="clipboard", target=None, timeout=10):
    """What a program on display pastes (bytes), or None when nothing can be pasted."""
    cmd = ["xclip", "-o", "-selection", selection]
    if target:
        cmd += ["-t", target]
    try:
        p = subprocess.run(cmd, capture_output=True, env=env_for(display), timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return p.stdout if p.returncode == 0 else None


def arrives(display, expected, **kw):
    return wait_for(lambda: paste(display, **kw) == expected, 20)


def png(width, height, seed):
    """A small PNG of its own pixels."""
    rows = b"".join(b"\0" + bytes((x * seed + y) & 0xff for x in range(width * 3))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def proxy_pids(display):
    return x11_client_pids(display, "xpbproxy")


@contextlib.contextmanager
def tamarack_with_clients(host):
    """Tamarack with its X clients (the proxy among them) on host, its server kept by a
    ~/.xinitrc that lasts as long as the server; the proxy ends with the server."""
    tq = Tamarack(args=[":%d" % free_display()], env={"DISPLAY": host.display})
    with open(os.path.join(tq.home, ".xinitrc"), "w") as f:
        f.write("while xdpyinfo >/dev/null 2>&1; do sleep 1; done\n")
    with tq:
        tq.wait_display()
        # The application's window shown at start-up would take the focus, and with it show and
        # hide X11 (which moves the cut buffer), under the tests' feet.
        tq.put_away_own_windows(host.display)
        assert wait_for(lambda: proxy_pids(tq.display), 30), "no proxy:\n" + tq.log()
        yield tq
        display = tq.display
        tq.stop()
    assert wait_for(lambda: not proxy_pids(display), 20), proxy_pids(display)


@pytest.fixture(scope="module")
def session():
    with HostX(size="1024x768", base=display_number(1400)) as host:
        with tamarack_with_clients(host) as tq:
            yield host, tq


TEXTS = [
    ("plain", b"copied text"),
    ("utf8", "Grüße, ñandú, 日本語 ✓".encode()),
    ("lines", b"first line\nsecond\tline\n"),
]


@pytest.mark.parametrize("name,text", TEXTS, ids=[t[0] for t in TEXTS])
def test_text_crosses_both_ways(session, copies, name, text):
    host, tq = session
    copies.copy(host.display, text)
    assert arrives(tq.display, text), paste(tq.display)
    back = text[::-1] if name == "plain" else text + b" (edited)"
    copies.copy(tq.display, back)
    assert arrives(host.display, back), paste(host.display)


def test_primary_follows_primary(session, copies):
    host, tq = session
    copies.copy(host.display, b"selected on the host", selection="primary")
    assert arrives(tq.display, b"selected on the host", selection="primary")
    copies.copy(tq.display, b"selected in X11", selection="primary")
    assert arrives(host.display, b"selected in X11", selection="primary")


def test_text_for_old_clients_is_latin1(session, copies):
    host, tq = session
    copies.copy(host.display, "café ✓".encode())
    assert arrives(tq.display, "café ✓".encode())
    assert paste(tq.display, target="STRING") == b"caf\xe9 ?"
    assert b"UTF8_STRING" in paste(tq.display, target="TARGETS")


def test_images_cross_as_png(session, copies):
    host, tq = session
    image = png(40, 30, 7)
    copies.copy(host.display, image, target="image/png")
    assert arrives(tq.display, image, target="image/png")
    other = png(64, 64, 3)
    copies.copy(tq.display, other, target="image/png")
    assert arrives(host.display, other, target="image/png")


def test_large_text_goes_incrementally(session, copies):
    host, tq = session
    big = b"".join(b"%07d the quick brown fox\n" % i for i in range(200000))   # 6.6 MB
    copies.copy(host.display, big)
    assert wait_for(lambda: paste(tq.display, timeout=30) == big, 60)
    copies.copy(tq.display, big[:3000000])
    assert wait_for(lambda: paste(host.display, timeout=30) == big[:3000000], 60)


@pytest.mark.parametrize("mode", ["silent", "wrongtype", "huge"])
def test_bad_owners_are_given_up(session, copies, mode):
    host, tq = session
    copies.copy(host.display, b"before")
    assert arrives(tq.display, b"before")
    owner = copies.owner(host.display, mode)
    # The proxy asks the new owner, gets nothing usable and keeps the last good text.
    assert owner.stdout.readline().startswith("request")
    assert paste(tq.display) == b"before"
    subprocess.run(["xdpyinfo"], env=env_for(tq.display), check=True, capture_output=True,
                   timeout=10)
    # Later copies cross as before.
    copies.copy(host.display, b"after")
    assert arrives(tq.display, b"after")
    assert proxy_pids(tq.display)


def test_an_owner_that_holds_its_answer_until_its_next_event_is_woken(session, copies):
    # Wine's clipboard writes its answer to a request and sends it only with its connection's
    # next event: the proxy wakes such an owner, and the copy crosses.
    host, tq = session
    copies.owner(tq.display, "late")
    assert arrives(host.display, b"late answer"), (paste(host.display), tq.log()[-2000:])


# ---------------------------------------------------------------- without the proxy


def cut_buffer(display):
    """The bytes of CUT_BUFFER0 on the root window (empty when it is not set)."""
    out = subprocess.run(["xprop", "-root", "-notype", "-f", "CUT_BUFFER0", "8x", " $0+",
                          "CUT_BUFFER0"], capture_output=True, text=True, env=env_for(display)).stdout
    return bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]+)", out))


def host_window_at(display, geometry):
    """The viewable top-level window of that geometry ("WxH+X+Y") on display, or None."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                         env=env_for(display)).stdout
    for line in out.splitlines():
        words = line.split()
        if words and words[0].startswith("0x") and " %s " % geometry in line + " ":
            info = subprocess.run(["xwininfo", "-id", words[0]], capture_output=True, text=True,
                                  env=env_for(display)).stdout
            if "IsViewable" in info:
                return words[0]
    return None


def focus(display, wid):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], env=env_for(display),
                   capture_output=True, timeout=20)


def test_without_the_proxy_showing_and_hiding_moves_the_cut_buffer(copies):
    with HostX(size="1024x768", base=display_number(1600)) as host:
        with Tamarack(args=["-nostartx", ":%d" % free_display()],
                      env={"DISPLAY": host.display}) as tq:
            tq.wait_display()
            # The application's window shown at start-up takes the focus when it appears, and
            # with it shows X11: wait for it and put it away before the focus moves here.
            tq.put_away_own_windows(host.display)
            # An X window of the server and a host program's window to move the focus between.
            xlogo = subprocess.Popen(["xlogo", "-bw", "0", "-geometry", "100x100+50+60"],
                                     env=env_for(tq.display))
            hostlogo = subprocess.Popen(["xlogo", "-geometry", "120x80+400+300"],
                                        env=env_for(host.display))
            try:
                frame = wait_for(lambda: host_window_at(host.display, "100x100+50+60"), 30)
                other = wait_for(lambda: host_window_at(host.display, "120x80+400+300"), 30)
                assert frame and other

                # Shown: the host clipboard's text becomes CUT_BUFFER0, in Latin-1, and the
                # owner of PRIMARY loses it (xclip then ends), so that clients paste the buffer.
                focus(host.display, other)
                copies.copy(host.display, "naïve ✓".encode())
                assert arrives(host.display, "naïve ✓".encode())
                primary = copies.copy(tq.display, b"selected before", selection="primary")
                assert arrives(tq.display, b"selected before", selection="primary")
                focus(host.display, frame)
                assert wait_for(lambda: cut_buffer(tq.display) == b"na\xefve ?", 20), \
                    cut_buffer(tq.display)
                assert wait_for(lambda: primary.poll() is not None, 10)

                # Hidden: CUT_BUFFER0 goes to the host clipboard.
                subprocess.run(["xprop", "-root", "-f", "CUT_BUFFER0", "8s", "-set", "CUT_BUFFER0",
                                "written in X11"], env=env_for(tq.display), check=True)
                focus(host.display, other)
                assert arrives(host.display, b"written in X11"), paste(host.display)

                # Shown again with the same text on both sides: nothing changes, PRIMARY stays.
                primary = copies.copy(tq.display, b"selected after", selection="primary")
                assert arrives(tq.display, b"selected after", selection="primary")
                focus(host.display, frame)
                time.sleep(1.5)
                assert primary.poll() is None
                assert cut_buffer(tq.display) == b"written in X11"

                # A CUT_BUFFER0 that is not 8-bit text is not taken for text when X11 hides.
                subprocess.run(["xprop", "-root", "-f", "CUT_BUFFER0", "16i", "-set", "CUT_BUFFER0",
                                "7"], env=env_for(tq.display), check=True)
                focus(host.display, other)
                time.sleep(1.5)
                assert paste(host.display) == b"written in X11"
            finally:
                for p in (xlogo, hostlogo):
                    p.terminate()
                    p.wait(10)


def test_killed_proxy_comes_back_and_copies_both_ways_until_it_keeps_dying(copies):
    with HostX(size="1024x768", base=display_number(1700)) as host:
        with tamarack_with_clients(host) as tq:
            for round in range(2):
                old = proxy_pids(tq.display)
                assert len(old) == 1, old
                os.kill(old[0], signal.SIGKILL)
                new = wait_for(lambda: [p for p in proxy_pids(tq.display) if p not in old], 30)
                assert new and len(new) == 1, tq.log()
                # The new proxy copies both ways.
                copies.copy(host.display, b"from the host %d" % round)
                assert arrives(tq.display, b"from the host %d" % round), tq.log()
                copies.copy(tq.display, b"from X11 %d" % round)
                assert arrives(host.display, b"from X11 %d" % round), tq.log()
                # Running a while makes the next death a first one again.
                time.sleep(RESTART_CALM_SECONDS + 1)

            # A proxy that dies again and again right after its start is given up after the
            # restarts in a row that the window manager gets too.
            for _ in range(RESTARTS_IN_A_ROW + 1):
                old = wait_for(lambda: proxy_pids(tq.display), 30)
                assert old, tq.log()
                os.kill(old[0], signal.SIGKILL)
                assert wait_for(lambda: old[0] not in proxy_pids(tq.display), 10)
            time.sleep(5)
            assert proxy_pids(tq.display) == [], tq.log()
            assert "The pasteboard proxy ended abnormally %d times in a row" % (RESTARTS_IN_A_ROW + 1) \
                in tq.log(), tq.log()
