"""The embedded server's displays: XINERAMA answered from the host display list (in both byte
orders), seen by xdpyinfo and by a raw-request client; RandR switches through the host's RandR."""
import os
import plistlib
import re
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from rawx import RawX, XError  # noqa: E402
from tamarack_harness import HostX, HostXephyr, Tamarack, wait_for  # noqa: E402

BAD_REQUEST, BAD_WINDOW, BAD_MATCH, BAD_LENGTH = 1, 3, 8, 16
TWO_DISPLAYS = "0,0,1440,900;1440,0,1920,1080"


def run(*cmd, env=None):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=60, env=env)


@pytest.fixture(scope="module")
def host():
    with HostX() as h:
        yield h


def running(t):
    """Waits for the server; one connection stays open meanwhile, as a window manager's would,
    so that the server does not start a new generation between two clients of a test."""
    t.wait_display()
    return RawX(t.display)


@pytest.fixture(scope="module")
def two_displays(host):
    """Tamarack in rootless mode over two host displays side by side."""
    with Tamarack(env={"DISPLAY": host.display, "TQ_FRONTEND_ONLY": "1",
                       "TQ_DISPLAYS": TWO_DISPLAYS}) as t, running(t):
        yield t


def test_xdpyinfo_lists_the_host_displays(two_displays):
    out = run("xdpyinfo", "-display", two_displays.display, "-ext", "XINERAMA").stdout
    assert "XINERAMA" in out
    assert "head #0: 1440x900 @ 0,0" in out
    assert "head #1: 1920x1080 @ 1440,0" in out
    assert not re.search(r"head #2", out)
    # One X screen spans both displays.
    info = run("xdpyinfo", "-display", two_displays.display).stdout
    assert "number of screens:    1" in info
    assert "dimensions:    3360x1080 pixels" in info


@pytest.mark.parametrize("big_endian", [False, True], ids=["native", "swapped"])
def test_requests_in_both_byte_orders(two_displays, big_endian):
    with RawX(two_displays.display, big_endian) as x:
        major = x.extension("XINERAMA")[0]
        reply = x.request(major, 0, x.pack("BBxx", 1, 1))              # QueryVersion
        assert x.unpack("HH", reply, 8) == (1, 1)
        reply = x.request(major, 1, x.pack("I", x.root))               # GetState
        assert reply[1] == 1 and x.unpack("I", reply, 8)[0] == x.root
        reply = x.request(major, 2, x.pack("I", x.root))               # GetScreenCount
        assert reply[1] == 2 and x.unpack("HI", reply, 2)[1] == 0
        reply = x.request(major, 3, x.pack("II", x.root, 1))           # GetScreenSize
        assert x.unpack("IIII", reply, 8) == (1920, 1080, x.root, 1)
        reply = x.request(major, 4)                                    # IsActive
        assert x.unpack("I", reply, 8)[0] == 1
        reply = x.request(major, 5)                                    # QueryScreens
        number, = x.unpack("I", reply, 8)
        assert number == 2 and x.unpack("I", reply, 4)[0] == 4
        assert [x.unpack("hhHH", reply, 32 + 8 * i) for i in range(2)] == [
            (0, 0, 1440, 900), (1440, 0, 1920, 1080)]


@pytest.mark.parametrize("minor,body,length,error", [
    (2, "window", None, BAD_WINDOW),          # GetScreenCount of a window that does not exist
    (1, "window", None, BAD_WINDOW),          # GetState likewise
    (3, "root+2", None, BAD_MATCH),           # GetScreenSize past the list
    (4, "", 2, BAD_LENGTH),                   # IsActive with a body
    (5, "", 2, BAD_LENGTH),                   # QueryScreens likewise
    (3, "root", None, BAD_LENGTH),            # GetScreenSize without its screen
    (9, "", None, BAD_REQUEST),               # no such request
], ids=["count-bad-window", "state-bad-window", "size-past-list", "isactive-length",
        "queryscreens-length", "size-short", "unknown-minor"])
@pytest.mark.parametrize("big_endian", [False, True], ids=["native", "swapped"])
def test_bad_requests_get_their_errors(two_displays, big_endian, minor, body, length, error):
    with RawX(two_displays.display, big_endian) as x:
        major = x.extension("XINERAMA")[0]
        data = {"window": x.pack("I", 0x7fff0001), "root": x.pack("I", x.root),
                "root+2": x.pack("II", x.root, 2), "": b"\0\0\0\0" if length else b""}[body]
        with pytest.raises(XError) as raised:
            x.request(major, minor, data, length)
        assert raised.value.code == error
        # The connection and the server stay usable.
        assert x.unpack("I", x.request(major, 4), 8)[0] == 1


# ---------------------------------------------------------------- RandR

MODES = "1024x768@60:32,800x600@60:16,800x600@60:32,640x480@0:32,1152x864@60:32!"


@pytest.fixture
def with_modes(host):
    """Tamarack over the host's one display, offering the modes above (1152x864 refused)."""
    with Tamarack(env={"DISPLAY": host.display, "TQ_FRONTEND_ONLY": "1",
                       "TQ_DISPLAY_MODES": MODES}) as t, running(t):
        yield t


def dimensions(display):
    info = run("xdpyinfo", "-display", display).stdout
    return re.search(r"dimensions:\s+(\d+x\d+) pixels", info).group(1)


def test_xrandr_lists_the_pseudo_size_first_and_switches(with_modes, host):
    d = with_modes.display
    start = dimensions(d)
    query = run("xrandr", "-display", d, "-q").stdout
    sizes = re.findall(r"^\s+(\d+x\d+)\s", query, re.M)
    assert sizes[0] == start, query
    # Each size once, a rate of 0 offered as 60 Hz.
    assert sizes[1:] == ["1024x768", "800x600", "640x480", "1152x864"], query
    assert re.search(r"^\s+640x480\s+60\.00", query, re.M), query

    assert run("xrandr", "-display", d, "-s", "800x600").returncode == 0
    assert dimensions(d) == "800x600"
    # XINERAMA follows: the captured main display alone, at the new size.
    assert "head #0: 800x600 @ 0,0" in run("xdpyinfo", "-display", d, "-ext", "XINERAMA").stdout

    # A mode the display refuses leaves the screen as it was.
    assert run("xrandr", "-display", d, "-s", "1152x864").returncode != 0
    assert dimensions(d) == "800x600"
    # Back to the pseudo size: full-screen mode ends.
    assert run("xrandr", "-display", d, "-s", start).returncode == 0
    assert dimensions(d) == start


def recorded_gamma(path):
    """Entry 128 of the green table the application last gave the host (None before any)."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    return int(lines[1].split()[128]) if len(lines) == 3 else None


def test_full_screen_through_randr_is_the_applications(host, tmp_path):
    # The whole application: its object enters full-screen mode for the RandR switch and tells
    # its delegate, which with "AllowGamma" at "fullscreen" turns the custom gamma on while
    # full screen lasts and off again when the pseudo size ends it.
    record = str(tmp_path / "gamma")
    t = Tamarack(env={"DISPLAY": host.display, "TQ_DISPLAY_MODES": MODES, "TQ_GAMMA_RECORD": record})
    prefs = os.path.join(t.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    os.makedirs(os.path.dirname(prefs))
    with open(prefs, "wb") as f:
        plistlib.dump({"AllowGamma": "fullscreen"}, f)
    with t, running(t):
        d = t.display
        t.put_away_own_windows(host.display)
        start = dimensions(d)
        assert run("xgamma", "-display", d, "-gamma", "2.0").returncode == 0
        time.sleep(0.5)
        assert recorded_gamma(record) != 46431     # not full screen: not applied
        assert run("xrandr", "-display", d, "-s", "800x600").returncode == 0
        assert dimensions(d) == "800x600"
        assert re.search(r"^\s+800x600\s.*\*", run("xrandr", "-display", d, "-q").stdout, re.M)
        assert wait_for(lambda: recorded_gamma(record) == 46431, 20), recorded_gamma(record)
        assert run("xrandr", "-display", d, "-s", start).returncode == 0
        assert dimensions(d) == start
        # The host's own table again (what the host reported, whatever it is).
        assert wait_for(lambda: recorded_gamma(record) not in (None, 46431), 20)


@pytest.mark.parametrize("args", [["-o", "left"], ["-s", "333x333"], ["-s", "800x600", "-r", "75"]],
                         ids=["rotation", "unknown-size", "unknown-rate"])
def test_xrandr_requests_outside_the_table_fail(with_modes, args):
    d = with_modes.display
    start = dimensions(d)
    assert run("xrandr", "-display", d, *args).returncode != 0
    assert dimensions(d) == start


# ---------------------------------------------------------------- the host's RandR

def host_size(display):
    """The host screen's size ("WxH") as its RandR reports it."""
    first = run("xrandr", "-display", display, "-q").stdout.splitlines()[0]
    return "%sx%s" % re.search(r"current (\d+) x (\d+)", first).groups()


def host_becomes(display, size):
    """Whether the host screen reaches `size`: the host is another X server, which carries the
    switch out after the embedded server has answered."""
    return wait_for(lambda: host_size(display) == size, 10)


def sizes_offered(display):
    return re.findall(r"^\s+(\d+x\d+)\s", run("xrandr", "-display", display, "-q").stdout, re.M)


@pytest.mark.parametrize("front_end_only", [True, False], ids=["front-end", "application"])
def test_switches_set_the_hosts_mode_and_quitting_restores_it(front_end_only):
    # Without modes of its own, the embedded server offers the host's and a switch changes the
    # host's screen; the pseudo size, and quitting while switched, put the host's mode back.
    with HostXephyr("1280x1024") as xephyr:
        env = {"DISPLAY": xephyr.display}
        if front_end_only:
            env["TQ_FRONTEND_ONLY"] = "1"
        t = Tamarack(env=env)
        with t, running(t):
            d = t.display
            start = dimensions(d)
            sizes = sizes_offered(d)
            assert sizes[0] == start
            for size in ("1600x1200", "1024x768", "800x600"):
                assert sizes.count(size) == 1, sizes

            assert run("xrandr", "-display", d, "-s", "800x600").returncode == 0
            assert host_becomes(xephyr.display, "800x600")
            assert dimensions(d) == "800x600"
            # Larger than the host's screen was: the screen grows to fit.
            assert run("xrandr", "-display", d, "-s", "1600x1200").returncode == 0
            assert host_becomes(xephyr.display, "1600x1200")
            assert run("xrandr", "-display", d, "-s", start).returncode == 0
            assert host_becomes(xephyr.display, "1280x1024")
            assert dimensions(d) == start

            assert run("xrandr", "-display", d, "-s", "1024x768").returncode == 0
            assert host_becomes(xephyr.display, "1024x768")
            t.stop()
            assert host_becomes(xephyr.display, "1280x1024"), t.log()


def test_a_host_without_the_size_refuses_and_both_sizes_stay(host):
    # A plain Xvfb host has its one mode: it is the pseudo size, and other sizes are refused.
    t = Tamarack(env={"DISPLAY": host.display, "TQ_FRONTEND_ONLY": "1"})
    with t, running(t):
        d = t.display
        start, host_start = dimensions(d), host_size(host.display)
        assert sizes_offered(d) == [start]
        for size in ("800x600", "1600x1200"):
            assert run("xrandr", "-display", d, "-s", size).returncode != 0
            assert dimensions(d) == start
            assert host_size(host.display) == host_start
        assert run("xrandr", "-display", d, "-s", start).returncode == 0
        assert host_size(host.display) == host_start


# ---------------------------------------------------------------- gamma

VIDMODE = "XFree86-VidModeExtension"


def ramp(x, major, size, screen=0):
    reply = x.request(major, 17, x.pack("HH", screen, size))
    n = (size + 1) & ~1
    values = x.unpack("%dH" % (3 * n), reply, 32)
    return values[:size], values[n:n + size], values[2 * n:2 * n + size]


def test_gamma_round_trip_and_ramps(two_displays):
    d = two_displays.display
    assert run("xgamma", "-display", d, "-gamma", "2.0").returncode == 0
    assert re.search(r"Red\s+2\.000, Green\s+2\.000, Blue\s+2\.000", run("xgamma", "-display", d).stderr)
    with RawX(d) as x:
        major = x.extension(VIDMODE)[0]
        size, = x.unpack("H", x.request(major, 19, x.pack("HH", 0, 0)), 8)
        assert size == 256
        red, green, blue = ramp(x, major, 256)
        assert red[128] == green[128] == blue[128] == 46431
        assert red[0] == 0 and red[255] == 65535
        # A ramp of the client's own replaces the formula.
        table = [i * 256 for i in range(256)]
        x.send(major, 18, x.pack("HH", 0, 256) + x.pack("768H", *(table * 3)))
        x.sync()
        assert ramp(x, major, 256)[2] == tuple(table)
        # The gamma is read back from the formula only after a new SetGamma.
        x.send(major, 15, x.pack("HHIIIIII", 0, 0, 10000, 10000, 10000, 0, 0, 0))
        x.sync()
        assert ramp(x, major, 256)[0][128] == 32896


@pytest.mark.parametrize("minor,body,error", [
    (17, ("HH", 0, 255), 2),                  # GetGammaRamp of the wrong size: BadValue
    (18, ("HH", 0, 4), 2),                    # SetGammaRamp of the wrong size (and length)
    (17, ("HH", 3, 256), 2),                  # a screen that does not exist
    (19, ("HH", 7, 0), 2),
    (15, ("HHIIIIII", 0, 0, 0, 10000, 10000, 0, 0, 0), 2),   # gamma 0 has no exponent
    (15, ("HH", 0, 0), BAD_LENGTH),           # short SetGamma
], ids=["get-size", "set-size", "get-screen", "size-screen", "gamma-zero", "short"])
def test_bad_gamma_requests(two_displays, minor, body, error):
    with RawX(two_displays.display) as x:
        major = x.extension(VIDMODE)[0]
        data = x.pack(*body)
        if minor == 18:
            data += b"\0" * 24
        with pytest.raises(XError) as raised:
            x.request(major, minor, data)
        assert raised.value.code in (error, BAD_LENGTH) if minor == 18 else raised.value.code == error
        assert x.unpack("H", x.request(major, 19, x.pack("HH", 0, 0)), 8)[0] == 256


# ---------------------------------------------------------------- Apple-DRI

ROOT_PLACEHOLDER, ROOT_KEY = 0xABCFDCFA, 0xADCADEAB


def create_window(x, mapped=True):
    wid = x.new_id()
    x.send(1, 0, x.pack("IIhhHHHHII", wid, x.root, 10, 10, 64, 48, 0, 1, 0, 0))
    if mapped:
        x.send(8, 0, x.pack("I", wid))
    x.sync()
    return wid


def create_surface(x, major, drawable, client_id=7):
    reply = x.request(major, 2, x.pack("III", 0, drawable, client_id))
    return x.unpack("III", reply, 8)          # key word 0, key word 1, surface id


def test_surfaces_are_shared_and_counted(two_displays):
    with RawX(two_displays.display) as x:
        major = x.extension("Apple-DRI")[0]
        assert x.unpack("HHI", x.request(major, 0), 8) == (1, 0, 0)
        assert x.request(major, 1, x.pack("I", 0))[8] == 1
        assert x.unpack("I", x.request(major, 4, x.pack("II", 0, 1234)), 8)[0] == 1

        wid = create_window(x)
        first = create_surface(x, major, wid)
        assert first[2] not in (0, ROOT_PLACEHOLDER)
        assert create_surface(x, major, wid) == first          # same id and key
        x.send(major, 3, x.pack("II", 0, wid))
        x.sync()
        assert create_surface(x, major, wid) == first          # one user left: still there
        x.send(major, 3, x.pack("II", 0, wid))
        x.send(major, 3, x.pack("II", 0, wid))
        x.sync()
        assert create_surface(x, major, wid)[2] != first[2]    # gone after the last destroy

        assert create_surface(x, major, x.root) == (ROOT_PLACEHOLDER, ROOT_KEY, ROOT_PLACEHOLDER)


def wait_notice(x, first_event, kind):
    """The surface notice of a kind (it comes from the plugin's thread), read while the server
    answers round trips, for up to 20 s."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        for e in x.events:
            if e[0] & 0x7f == first_event + 3 and e[1] == kind:
                x.events.remove(e)
                return e
        time.sleep(0.02)
        x.sync()
    return None


def test_surface_changes_and_destruction_are_announced(two_displays):
    with RawX(two_displays.display) as x:
        major, first_event, _ = x.extension("Apple-DRI")
        parent = create_window(x)
        wid = x.new_id(2)
        x.send(1, 0, x.pack("IIhhHHHHII", wid, x.root, 100, 100, 64, 48, 0, 1, 0, 0))
        x.send(8, 0, x.pack("I", wid))
        x.sync()
        sid = create_surface(x, major, wid)[2]
        # A new size reallocates the frame's pixels: the surface changed (kind 0).
        x.events.clear()
        x.send(12, 0, x.pack("IHxxII", wid, 0x4 | 0x8, 200, 150))
        notice = wait_notice(x, first_event, 0)
        assert notice and x.unpack("I", notice, 12)[0] == sid
        # Reparented, the window has no frame of its own: the plugin destroyed the surface.
        x.send(7, 0, x.pack("IIhh", wid, parent, 5, 5))
        notice = wait_notice(x, first_event, 1)
        assert notice and x.unpack("I", notice, 12)[0] == sid
        # The record went with it: a new create makes a new surface on the parent's frame.
        assert create_surface(x, major, wid)[2] not in (sid, 0)


def test_a_display_change_announces_the_roots_placeholder():
    # The host's screen changes size: a client holding the root's placeholder surface is told
    # that it changed.
    with HostXephyr("1280x1024") as xephyr:
        t = Tamarack(env={"DISPLAY": xephyr.display, "TQ_FRONTEND_ONLY": "1"})
        with t, running(t), RawX(t.display) as x:
            major, first_event, _ = x.extension("Apple-DRI")
            assert create_surface(x, major, x.root)[2] == ROOT_PLACEHOLDER
            x.events.clear()
            assert run("xrandr", "-display", xephyr.display, "-s", "1024x768").returncode == 0
            notice = wait_notice(x, first_event, 0)
            assert notice and x.unpack("I", notice, 12)[0] == ROOT_PLACEHOLDER, t.log()


@pytest.mark.parametrize("minor,body,length,error", [
    (2, ("III", 0, 0x7fff0001, 1), None, 2),      # a drawable that does not exist: BadValue
    (3, ("II", 0, 0x7fff0001), None, 2),
    (2, ("III", 5, "root", 1), None, 2),          # a screen that does not exist
    (1, ("I", 9), None, 2),
    (2, ("II", 0, "root"), None, BAD_LENGTH),     # short CreateSurface
    (0, ("I", 0), None, BAD_LENGTH),              # QueryVersion with a body
    (7, ("",), None, BAD_REQUEST),                # no such request
], ids=["create-bad-drawable", "destroy-bad-drawable", "create-bad-screen", "capable-bad-screen",
        "create-short", "version-long", "unknown-minor"])
def test_bad_surface_requests(two_displays, minor, body, length, error):
    with RawX(two_displays.display) as x:
        major = x.extension("Apple-DRI")[0]
        fmt, *values = body
        values = [x.root if v == "root" else v for v in values]
        with pytest.raises(XError) as raised:
            x.request(major, minor, x.pack(fmt, *values) if fmt else b"", length)
        assert raised.value.code == error
        assert x.unpack("HHI", x.request(major, 0), 8) == (1, 0, 0)


def test_clients_of_the_other_byte_order_get_only_the_version(two_displays):
    with RawX(two_displays.display, big_endian=True) as x:
        major = x.extension("Apple-DRI")[0]
        reply = x.request(major, 0)
        assert x.unpack("HHI", reply, 8) == (1, 0, 0)
        with pytest.raises(XError) as raised:
            create_surface(x, major, x.root)
        assert raised.value.code == BAD_REQUEST
