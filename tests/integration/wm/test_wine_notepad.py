"""Wine's notepad in a bottle under the window manager: a framed host window with its title, its
menus and dialogs as host windows of their own that go away when closed, and the keyboard
staying with it while the pointer rests on another X window."""
import os
import re
import shutil
import subprocess
import time

import pytest

from conftest import PROBE, Probe, geometry, host_window, parent_of, root_of, run, wait_for  # noqa: E402

ROOT = os.environ.get("TQ_ROOT", "")


def tool(name):
    return os.path.join(ROOT, "bin", name)


@pytest.fixture(scope="module")
def bottle(session, tmp_path_factory):
    if not shutil.which("wine") or not ROOT:
        pytest.skip("Wine or the product root is missing")
    host, tq = session
    tmp = tmp_path_factory.mktemp("notepad")
    env = dict(os.environ, HOME=str(tmp), XDG_CONFIG_HOME=str(tmp / ".config"),
               XDG_DATA_HOME=str(tmp / ".local/share"), TQ_BOTTLE_PATH=str(tmp / "bottles"),
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=tq.display)
    env.setdefault("TQ_TEMPLATE_CACHE", str(tmp / "templates"))
    subprocess.run([tool("tqbottle"), "--create", "--bottle", "Notes"], env=env, check=True,
                   capture_output=True, timeout=900, stdin=subprocess.DEVNULL)
    yield env
    subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=str(tmp / "bottles" / "Notes")),
                   capture_output=True, timeout=60)


def host_names(host):
    return re.findall(r'^\s+0x[0-9a-f]+ "([^"]*)"', run(host.display, "xwininfo", "-root", "-children"),
                      re.M)


def test_notepad_framed_with_menus_dialogs_and_focus(session, bottle):
    host, tq = session
    notepad = subprocess.Popen([tool("wine"), "--bottle", "Notes", "--", "notepad"], env=bottle,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL)
    probe = None
    try:
        hw = host_window(host, "Untitled - Notepad") if wait_for(
            lambda: "Untitled - Notepad" in host_names(host), 120) else None
        assert hw, host_names(host)
        client = "0x%x" % int(run(tq.display, "xdotool", "search", "--name",
                                  "^Untitled - Notepad$").split()[0])
        assert parent_of(tq.display, client) != root_of(tq.display)
        x, y, w, h = geometry(host.display, hw)
        cx, cy, _, _ = geometry(tq.display, client)
        title = cy - y

        # The File menu opens as a host window of its own and goes away with Escape.
        before = set(run(host.display, "xwininfo", "-root", "-children").split())
        run(host.display, "xdotool", "mousemove", str(x + 20), str(y + title + 10), "click", "1")

        def new_windows():
            out = run(host.display, "xwininfo", "-root", "-children")
            return [line for line in out.splitlines()
                    if line.strip().startswith("0x") and line.split()[0] not in before
                    and "IsViewable" in run(host.display, "xwininfo", "-id", line.split()[0])]
        assert wait_for(new_windows, 20), "no menu window on the host"
        run(host.display, "xdotool", "key", "Escape")
        run(host.display, "xdotool", "key", "Escape")
        assert wait_for(lambda: not new_windows(), 20), new_windows()

        # The Open dialog is a host window of its own; a close request from the host ends it.
        run(host.display, "xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        run(host.display, "xdotool", "key", "ctrl+o")
        assert wait_for(lambda: "Open" in host_names(host), 60), host_names(host)
        run(host.display, PROBE, "host-close", host_window(host, "Open"), check=True)
        assert wait_for(lambda: "Open" not in host_names(host), 30), host_names(host)

        # Keys typed while the pointer rests on another X window go to notepad.
        probe = Probe(tq.display, "window", "Elsewhere")
        pw = probe.window()
        he = host_window(host, "Elsewhere")
        run(host.display, "xdotool", "windowmove", he, str(x + w + 40), str(y), check=True)
        wait_for(lambda: geometry(host.display, he)[0] == x + w + 40, 10)
        run(host.display, "xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        time.sleep(0.5)
        ex, ey, _, _ = geometry(tq.display, pw)
        run(host.display, "xdotool", "mousemove", str(ex + 50), str(ey + 50))
        time.sleep(0.3)
        run(host.display, "xdotool", "type", "--delay", "50", "hello")
        time.sleep(1)
        assert not [l for l in probe.lines if l.startswith("key")], probe.lines
        active = run(tq.display, "xprop", "-root", "_NET_ACTIVE_WINDOW")
        assert client in active, active
    finally:
        if probe:
            probe.stop()
        notepad.terminate()
        try:
            notepad.wait(30)
        except subprocess.TimeoutExpired:
            notepad.kill()
            notepad.wait()
