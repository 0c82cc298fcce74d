"""Screens, input devices, bell and X11 preferences of the embedded X server, seen by Debian's
X clients (xdpyinfo, xset, xkbbell, xdotool) and by a private host X server."""
import glob
import os
import plistlib
import re
import struct
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import HostX, Tamarack, free_display, wait_for  # noqa: E402


# ---------------------------------------------------------------- helpers

def prefs_path(home):
    """The application's user-defaults file under a test's HOME."""
    return os.path.join(home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")


def store_prefs(t, values):
    """Stores X11 preferences for a Tamarack that has not started yet (typed, as the app does)."""
    path = prefs_path(t.home)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(values, f)


def run(*cmd, check=True):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=60, check=check)


def xdpyinfo(display, *extra):
    return run("xdpyinfo", "-display", display, *extra).stdout


def extensions(info):
    m = re.search(r"number of extensions:\s+\d+\n((?:    .*\n)+)", info)
    assert m, info
    return {line.strip() for line in m.group(1).splitlines()}


def visuals(info):
    """(class, depth, masks) of every visual of screen 0."""
    out = []
    for block in re.findall(r"  visual:\n((?:    .*\n)+)", info):
        cls = re.search(r"class:\s+(\w+)", block).group(1)
        depth = int(re.search(r"depth:\s+(\d+)", block).group(1))
        masks = re.search(r"red, green, blue masks:\s+(\S+), (\S+), (\S+)", block)
        out.append((cls, depth, tuple(int(x, 16) for x in masks.groups()) if masks else None))
    return out


@pytest.fixture
def host():
    with HostX("1024x768") as h:
        yield h


def read_tone(path):
    """The first channel of a recording (interleaved stereo 32-bit floats)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    n = len(data) // 4
    samples = struct.unpack("<%df" % n, data[:n * 4])
    return list(samples[0::2])


# ---------------------------------------------------------------- xdpyinfo

CORE_EXTENSIONS = {"BIG-REQUESTS", "DAMAGE", "DOUBLE-BUFFER", "Generic Event Extension",
                   "MIT-SCREEN-SAVER", "MIT-SHM", "Present", "RECORD", "RENDER", "SECURITY",
                   "SHAPE", "SYNC", "X-Resource", "XC-MISC", "XFIXES", "XFree86-Bigfont",
                   "XInputExtension", "XKEYBOARD", "XTEST", "XVideo"}

PIXMAP_FORMATS = [(1, 1), (4, 8), (8, 8), (15, 16), (16, 16), (24, 32), (32, 32)]


def test_default_screen_formats_visuals_and_extensions():
    with Tamarack() as t:
        info = xdpyinfo(t.wait_display())
        assert "vendor string:    The X.Org Foundation" in info
        assert "bitmap unit, bit order, padding:    32, LSBFirst, 32" in info
        assert "image byte order:    LSBFirst" in info
        formats = [(int(d), int(b)) for d, b, pad in re.findall(
            r"depth (\d+), bits_per_pixel (\d+), scanline_pad (\d+)", info)]
        assert formats == PIXMAP_FORMATS
        assert all(pad == "32" for pad in re.findall(r"scanline_pad (\d+)", info))
        assert "number of screens:    1" in info
        assert "dimensions:    1024x768 pixels" in info
        assert "depth of root window:    24 planes" in info
        assert ("TrueColor", 24, (0xff0000, 0xff00, 0xff)) in visuals(info)
        assert "GLX bundle" in t.log()     # the missing GLX back end is reported
        exts = extensions(info)
        assert CORE_EXTENSIONS <= exts
        assert not exts & {"Composite", "XINERAMA", "XEVIE", "GLX"}


@pytest.mark.parametrize("depth,expected", [
    ("15", ("TrueColor", 15, (0x7c00, 0x3e0, 0x1f))),
    ("8", ("PseudoColor", 8, (0, 0, 0))),
])
def test_visuals_follow_the_colour_type_of_the_depth(depth, expected):
    with Tamarack(["-nostartx", "-depth", depth, ":%d" % free_display()]) as t:
        info = xdpyinfo(t.wait_display())
        assert "depth of root window:    %s planes" % expected[1] in info
        assert visuals(info)[0] == expected


def test_composite_only_when_enabled():
    with Tamarack(["-nostartx", "+extension", "Composite", ":%d" % free_display()]) as t:
        assert "Composite" in extensions(xdpyinfo(t.wait_display()))


def test_screen_origins_and_xinerama_in_full_screen():
    # Two displays, the second left of the first: it becomes the main screen at X (0, 0).
    env = {"TQ_TEST_DISPLAYS": "800x600+0+0,640x480-640+0", "TQ_LOG": "1"}
    with Tamarack(["-nostartx", "-fullscreen", ":%d" % free_display()], env=env) as t:
        display = t.wait_display()
        xin = xdpyinfo(display, "-ext", "XINERAMA")
        assert "head #0: 800x600 @ 640,0" in xin
        assert "head #1: 640x480 @ 0,0" in xin
        assert "Screen 0 placed at X11 coordinate (640,0)." in t.log()
    # Rootless (the default) leaves XINERAMA to the host's displays: the core's is off.
    with Tamarack(["-nostartx", ":%d" % free_display()], env=env) as t:
        info = xdpyinfo(t.wait_display())
        assert "number of screens:    2" in info
        assert "XINERAMA" not in extensions(info)


def test_equal_x_origins_make_the_topmost_display_main():
    env = {"TQ_TEST_DISPLAYS": "640x480+100+500,640x480+100+20", "TQ_LOG": "1"}
    with Tamarack(["-nostartx", "-fullscreen", ":%d" % free_display()], env=env) as t:
        xin = xdpyinfo(t.wait_display(), "-ext", "XINERAMA")
        assert "head #0: 640x480 @ 0,480" in xin
        assert "head #1: 640x480 @ 0,0" in xin


# ---------------------------------------------------------------- display number

def test_stored_display_number_is_taken_and_an_argument_wins():
    n = free_display()
    t = Tamarack(["-nostartx"])
    store_prefs(t, {"Display": n})
    with t:
        t.wait_display()
        assert t.display_number == n

    m = free_display(n + 2)
    t = Tamarack(["-nostartx", ":%d" % m])
    store_prefs(t, {"Display": n})
    with t:
        t.wait_display()
        assert t.display_number == m


# ---------------------------------------------------------------- pointer control

def host_acceleration(host):
    out = run("xset", "-display", host.display, "q").stdout
    return re.search(r"acceleration:\s+(\d+/\d+)", out).group(1)


@pytest.mark.parametrize("allowed", [True, False])
def test_pointer_control_sets_the_host_acceleration_when_allowed(host, allowed):
    run("xset", "-display", host.display, "m", "7", "4")
    assert host_acceleration(host) == "7/1"
    t = Tamarack(env={"DISPLAY": host.display})
    store_prefs(t, {"AllowMouseAccelChange": allowed})
    with t:
        display = t.wait_display()
        # Creating the pointer (at every server generation) changes nothing on the host.
        assert host_acceleration(host) == "7/1"
        run("xset", "-display", display, "m", "3/2", "0")
        xdpyinfo(display)   # the request has been handled
        if allowed:
            # 3/2 is acceleration 1 (integer quotient).
            assert wait_for(lambda: host_acceleration(host) == "1/1", 20), host_acceleration(host)
        else:
            assert host_acceleration(host) == "7/1"


# ---------------------------------------------------------------- bell

class BellWatch:
    """Counts bells rung on a host X server (xkbevd)."""

    def __init__(self, host, tmp):
        self.hits = os.path.join(tmp, "bells")
        cfg = os.path.join(tmp, "evd.cf")
        with open(cfg, "w") as f:
            f.write('Bell() shell "echo bell >> %s"\n' % self.hits)
        self.proc = subprocess.Popen(["xkbevd", "-display", host.display, "-cfg", cfg],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # xkbevd rings once itself as it starts; count from there.
        self.baseline = 0
        self.baseline = wait_for(self.count, 5) or 0

    def count(self):
        """Bells rung since the watch started."""
        try:
            with open(self.hits) as f:
                return len(f.readlines()) - self.baseline
        except FileNotFoundError:
            return 0

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def test_bell_plays_a_tone_unless_the_system_beep_is_chosen(host):
    with tempfile.TemporaryDirectory() as tmp:
        tone = os.path.join(tmp, "tone.raw")
        env = {"DISPLAY": host.display, "TQ_AUDIO_DEVICE": "record:" + tone}
        watch = BellWatch(host, tmp)
        try:
            # The tone: 100 ms at the bell's pitch (400 Hz) and volume (50 %), 5 ms fades.
            t = Tamarack(env=env)
            store_prefs(t, {"UseSystemBeep": False})
            with t:
                run("xkbbell", "-display", t.wait_display())
                assert wait_for(lambda: len(read_tone(tone)) >= 4410, 20), len(read_tone(tone))
                samples = read_tone(tone)
                sounding = [i for i, s in enumerate(samples) if s != 0.0]
                assert sounding[0] == 1 and sounding[-1] == 4409
                assert max(samples) == pytest.approx(0.5, abs=0.01)
                crossings = sum(1 for i in range(1, 4410) if samples[i - 1] < 0 <= samples[i])
                assert crossings == 39     # 40 periods, the first starts at 0
                # Fade in over the first 220 frames, out over the last 220.
                assert max(abs(s) for s in samples[:110]) <= 0.26
                assert max(abs(s) for s in samples[4300:4410]) <= 0.26
            assert watch.count() == 0

            # The system beep: the host's bell rings, no tone is played.
            os.remove(tone)
            t = Tamarack(env=env)
            store_prefs(t, {"UseSystemBeep": True})
            with t:
                run("xkbbell", "-display", t.wait_display())
                assert wait_for(lambda: watch.count() > 0, 20)
                assert read_tone(tone) == []
        finally:
            watch.close()


# ---------------------------------------------------------------- preferences files

def test_invalid_preferences_file_loads_the_defaults_and_is_kept():
    with tempfile.TemporaryDirectory() as tmp:
        tone = os.path.join(tmp, "tone.raw")
        t = Tamarack(env={"TQ_AUDIO_DEVICE": "record:" + tone})
        path = prefs_path(t.home)
        os.makedirs(os.path.dirname(path))
        broken = b"<?xml version=\"1.0\"?><plist><dict><key>UseSystemBeep</key>"
        with open(path, "wb") as f:
            f.write(broken)
        with t:
            run("xkbbell", "-display", t.wait_display())
            # "UseSystemBeep" reads as the application registers it ("YES"): no tone plays.
            time.sleep(1)
            assert read_tone(tone) == []
            assert "UserDefaults:" in t.log() and path in t.log()
            t.stop()
            # Nothing was written over the user's file: its bytes are kept beside the new
            # settings (the first start writes its bookkeeping there).
            kept = [p for p in glob.glob(path + "*") if open(p, "rb").read() == broken]
            assert kept and path not in kept, os.listdir(os.path.dirname(path))
            with open(path, "rb") as f:
                assert plistlib.load(f)["FirstRunVersion"] == "15.1.0.29653"


def test_stored_preferences_are_read_at_every_start():
    n = free_display()
    with tempfile.TemporaryDirectory() as home:
        for _ in range(2):
            t = Tamarack(["-nostartx"], home=home)
            if not os.path.exists(prefs_path(home)):
                store_prefs(t, {"Display": n, "Depth": 2, "FakeButtons": False})
            with t:
                info = xdpyinfo(t.wait_display())
                assert t.display_number == n
                assert "depth of root window:    15 planes" in info
            with open(prefs_path(home), "rb") as f:
                assert plistlib.load(f)["Display"] == n


# ---------------------------------------------------------------- server generations

# Known fault: now that a warp also moves the host pointer, a pointer report from the host can
# arrive after the warp and put the X pointer back where the host pointer was.
@pytest.mark.xfail(reason="a stale host pointer report can undo a warp", strict=False)
def test_twenty_connections_keep_screens_and_devices():
    with tempfile.TemporaryDirectory() as tmp:
        tone = os.path.join(tmp, "tone.raw")
        t = Tamarack(env={"TQ_AUDIO_DEVICE": "record:" + tone})
        store_prefs(t, {"UseSystemBeep": False})
        with t:
            display = t.wait_display()
            for i in range(20):
                # Every client that leaves makes the server start a new generation.
                info = xdpyinfo(display)
                assert "dimensions:    1024x768 pixels" in info
                assert ("TrueColor", 24, (0xff0000, 0xff00, 0xff)) in visuals(info)
                x, y = 10 + i * 7, 20 + i * 5
                out = subprocess.run(["xdotool", "mousemove", str(x), str(y), "getmouselocation"],
                                     capture_output=True, text=True, timeout=60, check=True,
                                     env=dict(os.environ, DISPLAY=display)).stdout
                assert "x:%d y:%d" % (x, y) in out
                run("xkbbell", "-display", display)
            assert t.proc.poll() is None
            assert wait_for(lambda: len(read_tone(tone)) >= 4410, 20)
