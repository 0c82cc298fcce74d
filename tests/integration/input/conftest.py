"""Fixtures of the input tests: a private host X server per test, and Tamarack on it."""
import os
import plistlib
import re
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import Tamarack, display_number, free_display, wait_for  # noqa: E402


def run(*cmd, display=None, check=True, timeout=60):
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=timeout, check=check,
                          env=env)


class HostX:
    """A private host X server: layout changes and pointer moves stay with this test."""

    def __init__(self):
        self.number = free_display(display_number(2000) + (os.getpid() * 17) % 2000)
        self.proc = subprocess.Popen(["Xvfb", ":%d" % self.number, "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        ok = wait_for(lambda: subprocess.run(["xdpyinfo", "-display", self.display],
                                             capture_output=True).returncode == 0, 30)
        assert ok, "host Xvfb did not start"

    @property
    def display(self):
        return ":%d" % self.number

    def xdotool(self, *args, check=True):
        return run("xdotool", *args, display=self.display, check=check)

    def windows(self):
        """(id, name, class) of the host's top-level windows."""
        out = run("xwininfo", "-display", self.display, "-root", "-children").stdout
        found = []
        for m in re.finditer(r'^\s+(0x[0-9a-f]+) "([^"]*)": \(([^)]*)\)\s+(\d+)x(\d+)', out, re.M):
            found.append((int(m.group(1), 16), m.group(2), m.group(3), int(m.group(4)), int(m.group(5))))
        return found

    def window_named(self, name, min_size=2):
        """The id of a shown application window with that name (not Qt's helper windows)."""
        for wid, wname, wclass, w, h in self.windows():
            if wname == name and wclass and w >= min_size and h >= min_size:
                if "IsViewable" in run("xwininfo", "-display", self.display, "-id", hex(wid)).stdout:
                    return wid
        return None

    def dialog(self):
        """The id of a shown dialog window (an alert), or None."""
        for wid, wname, wclass, w, h in self.windows():
            if not wclass:
                continue
            props = run("xprop", "-display", self.display, "-id", hex(wid), "_NET_WM_WINDOW_TYPE",
                        check=False).stdout
            if "_NET_WM_WINDOW_TYPE_DIALOG" in props and \
                    "IsViewable" in run("xwininfo", "-display", self.display, "-id", hex(wid)).stdout:
                return wid
        return None

    def focus(self, wid):
        self.xdotool("windowfocus", "--sync", str(wid))

    def close(self):
        self.proc.terminate()
        self.proc.wait(30)


@pytest.fixture
def host():
    h = HostX()
    yield h
    h.close()


def host_env(host):
    """Tamarack on the test's host, with its screens in memory (shown full screen when asked),
    as the front-end alone: its own base client, its own quit decision."""
    return {"DISPLAY": host.display, "TQ_DISPLAY_MODE": "memory", "TQ_FRONTEND_ONLY": "1"}


def store_prefs(t, values):
    path = os.path.join(t.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(values, f)


def full_screen_tamarack(host, *args, xinitrc=None):
    """Tamarack showing X11 full screen on the host (no start-up help), not started yet."""
    t = Tamarack(args=list(args) + ["-fullscreen", ":%d" % free_display()], env=host_env(host))
    store_prefs(t, {"ShowStartupHelp": False})
    if xinitrc is not None:
        with open(os.path.join(t.home, ".xinitrc"), "w") as f:
            f.write(xinitrc)
    return t


def root_window(host):
    """The host window that shows the X server full screen, focused."""
    wid = wait_for(lambda: host.window_named("X11"), 30)
    assert wid, host.windows()
    host.focus(wid)
    return wid


class Xev:
    """xev on the embedded server's root window, recording what arrives."""

    def __init__(self, display, *events):
        args = ["xev", "-display", display, "-root", "-event", "property"]
        for e in events:
            args += ["-event", e]
        # A UTF-8 locale, whose input method composes dead keys.
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     bufsize=1, env=env)
        self.lines = []
        import threading
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # xev listens once it reports a property change of the root window.
        def ready():
            run("xprop", "-display", display, "-root", "-f", "_TQ_TEST_PROBE", "8s", "-set",
                "_TQ_TEST_PROBE", "x")
            time.sleep(0.05)
            return "PropertyNotify" in self.text()
        assert wait_for(ready, 20), self.text()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line)

    def text(self):
        return "".join(self.lines)

    def events(self, kinds=("KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease")):
        """(kind, keysym, state, composed text, key code) of each key event and (kind, button,
        state, root position) of each button event of those kinds."""
        out = []
        blocks = re.split(r"\n(?=\w+ event, serial)", self.text())
        for b in blocks:
            m = re.match(r"(\w+) event, serial", b)
            if not m or m.group(1) not in kinds:
                continue
            state = int(re.search(r"state (0x[0-9a-f]+)", b).group(1), 16)
            if m.group(1).startswith("Key"):
                k = re.search(r"keycode (\d+) \(keysym (0x[0-9a-f]+), ([^)]*)\)", b)
                mb = re.search(r'XmbLookupString gives \d+ bytes: (?:\([0-9a-f ]+\) )?"([^"]*)"', b)
                out.append((m.group(1), k.group(3), state, mb.group(1) if mb else None,
                            int(k.group(1))))
            else:
                btn = int(re.search(r"button (\d+)", b).group(1))
                root = re.search(r"root:\((-?\d+),(-?\d+)\)", b)
                out.append((m.group(1), btn, state, (int(root.group(1)), int(root.group(2)))))
        return out

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
