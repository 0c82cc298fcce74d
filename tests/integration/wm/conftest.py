"""Shared set-up of the window-manager tests: Tamarack on a private host X server with its X
clients (the window manager among them), a probe client, and helpers to read both displays."""
import os
import re
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import HostX, tamarack_with_x_clients, wait_for, x11_client_pids  # noqa: E402

PROBE = os.environ.get("TQ_WM_PROBE", "wm_probe")


def run(display, *cmd, check=False):
    p = subprocess.run(list(cmd), capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, DISPLAY=display))
    if check:
        assert p.returncode == 0, p.stdout + p.stderr
    return p.stdout


class Probe:
    """A wm_probe process whose output lines are collected as they come."""

    def __init__(self, display, *args):
        self.proc = subprocess.Popen([PROBE] + list(args), env=dict(os.environ, DISPLAY=display),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def wait_line(self, pattern, timeout=20):
        def find():
            for line in list(self.lines):
                m = re.match(pattern, line)
                if m:
                    return m
            return None
        m = wait_for(find, timeout)
        assert m, "no line %r in %r" % (pattern, self.lines)
        return m

    def window(self):
        return self.wait_line(r"ready (0x[0-9a-f]+)").group(1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)
        self._reader.join(5)


@pytest.fixture(scope="module")
def session():
    """Tamarack with its X clients: the window manager and a ~/.xinitrc that lasts as long as
    the server."""
    with HostX(size="1280x1024") as host:
        tq = tamarack_with_x_clients(host.display)
        with tq:
            tq.wait_display()
            assert wait_for(lambda: "window id #" in run(tq.display, "xprop", "-root",
                                                          "_NET_SUPPORTING_WM_CHECK"), 30), \
                "the window manager did not start:\n" + tq.log()
            yield host, tq
            display = tq.display
            tq.stop()
        # The window manager ends with the server.
        assert wait_for(lambda: not wm_pids(display), 20), wm_pids(display)


def wm_pids(display):
    """Process ids of the window managers running on display."""
    return x11_client_pids(display, "quartz-wm")


def host_window(host, name, timeout=30):
    def find():
        ids = run(host.display, "xdotool", "search", "--name", "^%s$" % re.escape(name)).split()
        return "0x%x" % int(ids[0]) if ids else None
    wid = wait_for(find, timeout)
    assert wid, "no host window named %s" % name
    return wid


def geometry(display, wid):
    """Absolute position and size of a window."""
    out = run(display, "xwininfo", "-id", wid)
    vals = [int(re.search(pat + r":\s+(-?\d+)", out).group(1)) for pat in
            ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(vals)


def parent_of(display, wid):
    m = re.search(r"Parent window id: (0x[0-9a-f]+)", run(display, "xwininfo", "-tree", "-id", wid))
    return m.group(1)


def root_of(display):
    return re.search(r"Window id: (0x[0-9a-f]+)", run(display, "xwininfo", "-root")).group(1)


def stacking(host):
    """Host top-level window ids, the top of the stack first."""
    out = run(host.display, "xwininfo", "-root", "-children")
    return re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M)


def drag(host, x0, y0, x1, y1):
    run(host.display, "xdotool", "mousemove", str(x0), str(y0), "mousedown", "1", check=True)
    for i in range(1, 5):
        time.sleep(0.1)
        run(host.display, "xdotool", "mousemove", str(x0 + (x1 - x0) * i // 4),
            str(y0 + (y1 - y0) * i // 4), check=True)
    time.sleep(0.2)
    run(host.display, "xdotool", "mouseup", "1", check=True)
