"""Launchers and bottle helpers started from the desktop, with the real Tamarack.app, a private
session bus and a real bottle.

A program with a window ("TQ Show") is installed into the bottle "b1" with its Start Menu entry,
and a document type ".tqh" of another program of b1; a first Tamarack run makes the launcher
"TQ Show.app" and the bottle's helper "Tamarack Helper (b1).app". Then, with Tamarack not
running:
- `gio launch` of the launcher's desktop entry starts Tamarack through the bus, the program's
  window appears framed on Tamarack's display (its DISPLAY is Tamarack's), Program Host runs
  while it does and ends when it ends;
- launching again raises the program's window; quitting the launcher closes it through the
  window-command tool;
- a fixture tray client adds, changes and removes badges, read back from the launcher-entry
  signal; malformed messages and other users change nothing;
- `gio open` of a ".tqh" document goes through the bottle's helper to Tamarack with "BtNm" and
  opens in b1.
"""

import glob
import hashlib
import os
import plistlib
import re
import shlex
import signal
import struct
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
from tamarack_harness import BottleWorld, free_display, lock_owner, stop_tamarack, wait_for  # noqa: E402
from tamarack_harness import desktop_entry_of as harness_desktop_entry_of  # noqa: E402
from windows_programs import have_mingw  # noqa: E402
import tray_client  # noqa: E402
from launcher_entry import LauncherEntryMonitor  # noqa: E402
from startup_listener import StartupListener  # noqa: E402

SHOW = "C:\\Program Files\\TqShow\\tqshow.exe"
WRITER = "C:\\Tools\\tqwrite.exe"
TQH_TYPE = "application/x-tamarack-ext-tqh"
SHOTS = os.environ.get("TQ_SCREENSHOT_DIR") or os.path.join(
    os.environ.get("TQ_BUILD_DIR", os.path.join(HERE, "../../../build")), "test-screenshots", "programhost")


def build_tqshow(out):
    out = str(out)
    exe = os.path.join(out, "tqshow.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O1", "-o", exe, os.path.join(HERE, "tqshow.c"),
                    "-lole32", "-luuid", "-lshell32"], check=True)
    return exe


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def env_file(world):
    text = read(os.path.join(world.b1, "drive_c", "tqshow-env.txt")) or ""
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def desktop_entry_of(world, bundle):
    return harness_desktop_entry_of(world.env, bundle)


def processes_of(executable):
    """Process ids whose executable is that file."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == executable:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


def screenshot(world, name):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=world.env, capture_output=True, timeout=60)
    return path


def x(display, *args):
    return subprocess.run(list(args), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                          timeout=30)


def show_windows(display):
    return x(display, "xdotool", "search", "--name", "^TQ Show$").stdout.split()


def stacking(display):
    """Top-level windows of the display, bottom first (the window manager's frames)."""
    out = x(display, "xwininfo", "-root", "-children").stdout  # top-most first
    return [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+)", out, re.M)][::-1]


def top_level(display, window):
    """The child of the root that holds the window (its frame, once the window manager framed it)."""
    current = int(window, 0) if isinstance(window, str) else window
    for _ in range(10):
        out = x(display, "xwininfo", "-tree", "-id", hex(current)).stdout
        root = re.search(r"Root window id: (0x[0-9a-f]+)", out)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out)
        if not (root and parent):
            return None
        if parent.group(1) == root.group(1):
            return current
        current = int(parent.group(1), 16)
    return None


def above(display, upper, lower):
    """Whether the top-level of window upper is stacked above that of window lower."""
    order = stacking(display)
    a, b = top_level(display, upper), top_level(display, lower)
    return a in order and b in order and a != b and order.index(a) > order.index(b)


def gio(world, log, *args):
    with open(log, "a") as out:
        return subprocess.run(["gio"] + list(args), env=world.env, stdout=out, stderr=out, timeout=120,
                              stdin=subprocess.DEVNULL)


def launcher_call(world, bus_name, method, *args):
    path = "/" + bus_name.replace(".", "/").replace("-", "_")
    return subprocess.run(["gdbus", "call", "--session", "--dest", bus_name, "--object-path", path,
                           "--method", "org.freedesktop.Application." + method] + list(args),
                          env=world.env, capture_output=True, text=True, timeout=60)


def set_default(world, key, value):
    path = os.path.join(world.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    values = {}
    if os.path.exists(path):
        with open(path, "rb") as f:
            values = plistlib.load(f)
    values[key] = value
    with open(path, "wb") as f:
        plistlib.dump(values, f)


def recent_items(world):
    path = os.path.join(world.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    try:
        with open(path, "rb") as f:
            return plistlib.load(f).get("RecentItems", [])
    except (OSError, plistlib.InvalidFileException):
        return []


class BusStartedTamarack:
    """The Tamarack that the session bus started (found by its display's lock file)."""

    def __init__(self, display_number):
        self.n = display_number

    @property
    def pid(self):
        return lock_owner(self.n)

    def stop(self):
        pid = self.pid
        if not pid:
            return
        os.kill(pid, signal.SIGTERM)
        if not wait_for(lambda: not alive(pid), 60):
            os.kill(pid, signal.SIGKILL)


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    if not have_mingw():
        pytest.skip("mingw-w64 is not installed")
    w = BottleWorld(tmp_path_factory.mktemp("world"))
    try:
        exe = build_tqshow(tmp_path_factory.mktemp("tqshow"))
        w.b1 = w.create_bottle("b1")
        for folder, name in (("Program Files/TqShow", "tqshow.exe"), ("Tools", "tqwrite.exe")):
            os.makedirs(os.path.join(w.b1, "drive_c", folder), exist_ok=True)
            with open(exe, "rb") as src, open(os.path.join(w.b1, "drive_c", folder, name), "wb") as dst:
                dst.write(src.read())
        w.tool("wine", "--bottle", "b1", "--", SHOW, "/install")
        w.register_document_type("b1", ".tqh", "TqWrite.Document", "TQ Helper Document",
                                 '"%s" /write C:\\helper-doc.txt "%%1"' % WRITER)
        w.tool("tqmenu", "--bottle", "b1")
        # A first run makes the launcher, the bottle's helper and their desktop entries.
        app = w.start_tamarack()
        try:
            programs = os.path.join(w.home, "Applications", "Tamarack")
            w.launcher = wait_for(lambda: next(iter(glob.glob(os.path.join(programs, "**", "TQ Show.app"),
                                                              recursive=True)), None), 120)
            assert w.launcher, app.log()
            found = wait_for(lambda: desktop_entry_of(w, w.launcher), 60)
            assert found, app.log()
            w.entry = found[0]
            helper = os.path.join(w.env["XDG_DATA_HOME"], "Tamarack", "Helpers", "Tamarack Helper (b1).app")
            w.helper = wait_for(lambda: helper if (desktop_entry_of(w, helper) or ("", ""))[1].count(TQH_TYPE)
                                else None, 120)
            assert w.helper, (app.log(), glob.glob(os.path.join(w.env["XDG_DATA_HOME"], "**", "*.app"),
                                                   recursive=True))
        finally:
            stop_tamarack(app)
        services = os.path.join(w.env["XDG_DATA_HOME"], "dbus-1", "services", "com.pelbrook.Tamarack.service")
        assert os.path.isfile(services)
        w.display_number = free_display()
        set_default(w, "Display", w.display_number)
        w.display = ":%d" % w.display_number
        w.log = os.path.join(w.tmp, "desktop.log")
        w.tamarack = BusStartedTamarack(w.display_number)
        yield w
    finally:
        try:
            if getattr(w, "tamarack", None):
                w.tamarack.stop()
        finally:
            w.close()


def launcher_bus_name(world):
    """The launcher's name on the bus: its identifier, or one made from it where the identifier
    is not a bus name (an element starting with a digit, for one)."""
    with open(os.path.join(world.launcher, "Contents", "Info.plist"), "rb") as f:
        identifier = plistlib.load(f)["CFBundleIdentifier"]
    if len(identifier) <= 255 and re.match(r"^[A-Za-z_-][A-Za-z0-9_-]*(\.[A-Za-z_-][A-Za-z0-9_-]*)+$", identifier):
        return identifier
    return "com.pelbrook.TamarackHelper.h" + hashlib.md5(identifier.encode()).hexdigest()


def test_launcher_from_the_desktop_starts_tamarack_raises_and_quits(world):
    host = os.path.join(world.launcher, "Contents", "MacOS", "Program Host")
    assert not world.tamarack.pid
    assert gio(world, world.log, "launch", world.entry).returncode == 0, read(world.log)
    # Tamarack is started through the bus, on its display; the program's window appears there.
    assert wait_for(lambda: world.tamarack.pid, 120), read(world.log)
    assert wait_for(lambda: show_windows(world.display), 240), read(world.log)
    hosts = processes_of(host)
    assert len(hosts) == 1, hosts
    values = env_file(world)
    assert values["DISPLAY"] == world.display
    assert values["TQ_WINDOW_TAG"] == str(hosts[0])
    window = show_windows(world.display)[0]
    # Framed by Tamarack's window manager.
    frame_extents = x(world.display, "xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout
    assert "=" in frame_extents, frame_extents
    # Run by Program Host's Wine loader: Wine is inside the launcher's own process, which owns
    # the program's window.
    assert "/ntdll.so" in memory_map(hosts[0]), read(world.log)
    assert window_pid(world.display, window) == hosts[0]
    time.sleep(1)
    screenshot(world, "launched")

    # Another window covers it; launching again raises the program's window and starts nothing.
    cover = subprocess.Popen(["xterm", "-geometry", "80x30+150+100", "-title", "cover"],
                             env=dict(world.env, DISPLAY=world.display))
    try:
        assert wait_for(lambda: x(world.display, "xdotool", "search", "--name", "^cover$").stdout.strip(), 30)
        cover_window = x(world.display, "xdotool", "search", "--name", "^cover$").stdout.split()[0]
        assert wait_for(lambda: above(world.display, cover_window, window), 30), stacking(world.display)
        assert gio(world, world.log, "launch", world.entry).returncode == 0
        assert wait_for(lambda: above(world.display, window, cover_window), 60), (stacking(world.display),
                                                                                 read(world.log))
        assert wait_for(lambda: processes_of(host) == hosts, 30), (processes_of(host), hosts)
        time.sleep(1)
        screenshot(world, "raised")
    finally:
        cover.terminate()
        cover.wait(30)

    # Quitting the launcher closes the program's window through the window-command tool.
    quit_call = launcher_call(world, launcher_bus_name(world), "ActivateAction", "quit", "[]", "{}")
    assert quit_call.returncode == 0, quit_call.stderr
    assert wait_for(lambda: not show_windows(world.display), 60), read(world.log)
    assert wait_for(lambda: not alive(hosts[0]), 60), read(world.log)

    # Started again, the launcher runs as long as its program: the program ends, so does it.
    os.remove(os.path.join(world.b1, "drive_c", "tqshow-env.txt"))
    assert gio(world, world.log, "launch", world.entry).returncode == 0
    assert wait_for(lambda: show_windows(world.display), 240), read(world.log)
    hosts = processes_of(host)
    assert len(hosts) == 1
    end_program_and_wait_for(world, hosts[0])


def end_program_and_wait_for(world, host_pid):
    """Ends the TQ Show program (it closes its window once C:\\tqshow-exit appears) and waits
    for its launcher's Program Host to end."""
    with open(os.path.join(world.b1, "drive_c", "tqshow-exit"), "w"):
        pass
    try:
        assert wait_for(lambda: not alive(host_pid), 120), read(world.log)
    finally:
        os.remove(os.path.join(world.b1, "drive_c", "tqshow-exit"))


def start_as_desktop(world, startup_id):
    """Starts the launcher as a desktop with launch feedback does: the entry's command line, with
    the startup id of the launch in DESKTOP_STARTUP_ID."""
    exec_line = re.search(r"^Exec=(.*)$", read(world.entry), re.M).group(1)
    argv = [a for a in shlex.split(exec_line) if a not in ("%U", "%u", "%F", "%f")]
    with open(world.log, "a") as out:
        return subprocess.Popen(argv, env=dict(world.env, DESKTOP_STARTUP_ID=startup_id), stdout=out, stderr=out,
                                stdin=subprocess.DEVNULL)


def test_the_desktops_launch_feedback_ends_when_the_program_shows(world):
    assert re.search(r"^StartupNotify=true$", read(world.entry), re.M), read(world.entry)
    host = os.path.join(world.launcher, "Contents", "MacOS", "Program Host")
    listener = StartupListener(world.env["DISPLAY"])
    first = second = None
    try:
        first = start_as_desktop(world, "tq-launch-1 of TQ Show")
        assert wait_for(lambda: show_windows(world.display), 300), read(world.log)
        # The feedback ends once the program's window shows, not before.
        assert wait_for(lambda: 'remove: ID="tq-launch-1 of TQ Show"' in listener.messages, 120), \
            (listener.messages, read(world.log))
        assert show_windows(world.display)
        assert "DESKTOP_STARTUP_ID" not in env_file(world)
        hosts = processes_of(host)
        assert len(hosts) == 1, hosts
        # A second start goes to the running launcher, which ends its feedback too.
        second = start_as_desktop(world, "tq-launch-2")
        assert second.wait(120) == 0
        assert wait_for(lambda: "remove: ID=tq-launch-2" in listener.messages, 60), listener.messages
        assert processes_of(host) == hosts
    finally:
        listener.close()
        with open(os.path.join(world.b1, "drive_c", "tqshow-exit"), "w"):
            pass
        try:
            if first:
                assert first.wait(180) == 0, read(world.log)
        finally:
            os.remove(os.path.join(world.b1, "drive_c", "tqshow-exit"))
            for p in (first, second):
                if p and p.poll() is None:
                    p.kill()
                    p.wait(30)


def test_without_wine_integration_the_program_runs_in_a_process_of_its_own(world):
    host = os.path.join(world.launcher, "Contents", "MacOS", "Program Host")
    set_default(world, "DisableWineIntegration", True)
    try:
        assert gio(world, world.log, "launch", world.entry).returncode == 0
        assert wait_for(lambda: show_windows(world.display), 240), read(world.log)
        hosts = processes_of(host)
        assert len(hosts) == 1, hosts
        window = show_windows(world.display)[0]
        assert "/ntdll.so" not in memory_map(hosts[0])
        assert window_pid(world.display, window) not in (None, hosts[0])
        assert env_file(world)["TQ_WINDOW_TAG"] == str(hosts[0])
        end_program_and_wait_for(world, hosts[0])
    finally:
        set_default(world, "DisableWineIntegration", False)


def memory_map(pid):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return f.read()
    except OSError:
        return ""


def window_pid(display, window):
    out = x(display, "xprop", "-id", window, "_NET_WM_PID").stdout
    match = re.search(r"= (\d+)", out)
    return int(match.group(1)) if match else None


def badge_pixel(png, x_pos, y_pos):
    """The colour at (x, y) of the badged icon, y counted from the top."""
    out = subprocess.run(["convert", "png:-", "-crop", "1x1+%d+%d" % (x_pos, y_pos), "-depth", "8", "rgba:-"],
                         input=png, capture_output=True, timeout=30).stdout
    return tuple(out[:3])


def test_tray_messages_become_badges(world):
    host = os.path.join(world.launcher, "Contents", "MacOS", "Program Host")
    monitor = LauncherEntryMonitor(world.env, os.path.join(world.tmp, "launcher-entry.txt"))
    try:
        assert gio(world, world.log, "launch", world.entry).returncode == 0
        assert wait_for(lambda: show_windows(world.display) and env_file(world).get("TQ_SYSTRAY_SOCKET"), 240), \
            read(world.log)
        hosts = processes_of(host)
        socket_path = env_file(world)["TQ_SYSTRAY_SOCKET"]
        # A private folder of this user's.
        assert os.stat(os.path.dirname(os.path.dirname(socket_path))).st_mode & 0o077 == 0

        def last():
            seen = monitor.updates()
            return seen[-1] if seen else None

        red, green, blue = (255, 0, 0), (0, 255, 0), (0, 0, 255)
        steps = [
            (tray_client.message(0, tray_client.icon_payload(100, 1, 0x401, red)), 1, {(16, 16): red}),
            (tray_client.message(0, tray_client.icon_payload(100, 2, 0x401, green)), 2,
             {(16, 16): red, (50, 16): green}),
            (tray_client.message(1, tray_client.icon_payload(100, 1, 0x401, blue)), 2,
             {(16, 16): blue, (50, 16): green}),
            # Bad messages: the list stays as it is.
            (tray_client.message(3, b""), 2, {(16, 16): blue}),
            (tray_client.message(0, tray_client.icon_payload(100, 3, 0x401, red, bpp=16)), 2, {(84, 16): None}),
            (tray_client.message(0, tray_client.icon_payload(100, 3, 0x401, red, planes=2)), 2, {(84, 16): None}),
            (tray_client.message(0, bytes(960)), 2, {}),
            (tray_client.message(0, tray_client.icon_payload(100, 3, 0x401, red)[:1500]), 2, {}),
            (tray_client.message(2, tray_client.icon_payload(100, 2, 0x401, green)), 1, {(16, 16): blue, (50, 16): None}),
        ]
        for number, (data, count, pixels) in enumerate(steps):
            before = len(monitor.updates())
            tray_client.send(socket_path, data, pieces=3)
            assert wait_for(lambda: len(monitor.updates()) > before, 30), (number, read(world.log))
            update = last()
            assert update["count"] == count, (number, update["count"])
            assert update["uri"].startswith("application://") and update["uri"].endswith(".desktop")
            for (px, py), colour in pixels.items():
                got = badge_pixel(update["png"], px, py)
                if colour is None:
                    assert got not in ((255, 0, 0), (0, 255, 0), (0, 0, 255)), (number, got)
                else:
                    assert got == colour, (number, (px, py), got)
        os.makedirs(SHOTS, exist_ok=True)
        with open(os.path.join(SHOTS, "badges.png"), "wb") as f:
            f.write(last()["png"])

        # Messages that say nothing, or too little, are dropped without a redraw; the reader goes on.
        before = len(monitor.updates())
        for data in (b"\x4a\x00", struct.pack("=III", 75, 0, 0), struct.pack("=I", 74) + b"\0\0",
                     struct.pack("=III", 74, 0, 0x7FFFFFFF)):
            tray_client.send(socket_path, data)
        tray_client.send(socket_path, tray_client.message(2, struct.pack("=ii", 100, 1)))
        assert wait_for(lambda: len(monitor.updates()) == before + 1, 30), read(world.log)
        assert last()["count"] == 0
        log = read(world.log)
        for line in ("Got an unexpected response from the launchnotifysocket.  Not enough data.",
                     "Got an unexpected response from the launchnotifysocket.  Read message 4b.",
                     "Refusing a tray message of 2147483647 bytes.",
                     "Unknown systray message: 3",
                     "createIconWithData: can't deal with indexed color (16 bits-per-pixel)",
                     "createIconWithData: can't deal with planar data (2 color planes)",
                     "createIconWithData:725: iconData is short"):
            assert line in log, line
        # Another user cannot reach the socket.
        other = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable,
                                os.path.join(HERE, "tray_client.py"), socket_path], capture_output=True, text=True,
                               timeout=60)
        assert other.returncode == 3, other.stdout + other.stderr
        assert all(alive(pid) for pid in hosts), read(world.log)
    finally:
        monitor.close()
        with open(os.path.join(world.b1, "drive_c", "tqshow-exit"), "w"):
            pass
        wait_for(lambda: not show_windows(world.display), 60)
        os.remove(os.path.join(world.b1, "drive_c", "tqshow-exit"))


def test_bottle_helper_hands_documents_to_tamarack(world):
    doc = os.path.join(world.tmp, "my note.tqh")
    with open(doc, "w") as f:
        f.write("x")
    marker = os.path.join(world.b1, "drive_c", "helper-doc.txt")
    relay = os.path.join(world.helper, "Contents", "MacOS", "Bottle Relay")
    assert gio(world, world.log, "open", doc).returncode == 0
    assert wait_for(lambda: read(marker), 180), read(world.log)
    assert read(marker).splitlines() == ["Z:" + doc.replace("/", "\\")]
    items = wait_for(lambda: recent_items(world), 30)
    assert items and items[0].get("bottle") == "b1", items
    # The helper ends two seconds after its last event.
    assert wait_for(lambda: not processes_of(relay), 30)

    # A helper of a bottle that is gone: a log line, nothing runs anywhere.
    gone = os.path.join(world.tmp, "Tamarack Helper (gone).app")
    subprocess.run(["cp", "-a", world.helper, gone], check=True)
    with open(os.path.join(gone, "Contents", "Info.plist"), "rb") as f:
        info = plistlib.load(f)
    info["TQHelperAppBottleName"] = "gone"
    with open(os.path.join(gone, "Contents", "Info.plist"), "wb") as f:
        plistlib.dump(info, f)
    os.remove(marker)
    done = subprocess.run([os.path.join(gone, "Contents", "MacOS", "Bottle Relay"), doc], env=world.env,
                          capture_output=True, timeout=60)
    assert done.returncode == 0
    time.sleep(5)
    assert not os.path.exists(marker)


def test_launcher_bundle_faults(world):
    """A launcher whose bundle names no bottle, or a bottle that is gone: a log line, nothing runs."""
    for key, value, line in (("TQHelperAppBottleName", None, "names no bottle (TQHelperAppBottleName)"),
                             ("TQHelperAppBottleName", ["b1"], "names no bottle (TQHelperAppBottleName)"),
                             ("TQHelperAppBottleName", "gone", "Waiting for the bottle \"gone\"")):
        copy = os.path.join(world.tmp, "Broken.app")
        subprocess.run(["rm", "-rf", copy], check=True)
        subprocess.run(["cp", "-a", world.launcher, copy], check=True)
        plist = os.path.join(copy, "Contents", "Info.plist")
        with open(plist, "rb") as f:
            info = plistlib.load(f)
        info["CFBundleIdentifier"] = "com.pelbrook.TamarackHelper.broken"
        if value is None:
            info.pop(key, None)
        else:
            info[key] = value
        with open(plist, "wb") as f:
            plistlib.dump(info, f)
        log = os.path.join(world.tmp, "broken.log")
        with open(log, "w") as out:
            proc = subprocess.Popen([os.path.join(copy, "Contents", "MacOS", "Program Host")], env=world.env,
                                    stdout=out, stderr=out, stdin=subprocess.DEVNULL)
        try:
            assert wait_for(lambda: line in (read(log) or ""), 120), read(log)
            if value != "gone":
                assert proc.wait(60) == 0  # ended by itself, without a crash
        finally:
            proc.kill()
            proc.wait(30)
        assert not show_windows(world.display)
