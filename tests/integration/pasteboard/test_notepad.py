"""Wine's notepad and the host clipboard: text copied in notepad pastes on the host, and text
copied on the host pastes into notepad, through Tamarack's pasteboard proxy."""
import os
import sys
import shutil
import subprocess
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.dirname(__file__))
from test_selections import Copies, arrives, env_for, paste, tamarack_with_clients  # noqa: E402
from tamarack_harness import HostX, display_number, wait_for  # noqa: E402

ROOT = os.environ.get("TQ_ROOT", "")


def tool(name):
    return os.path.join(ROOT, "bin", name)


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True,
                          env=env_for(display), timeout=60).stdout


def test_notepad_copies_to_and_pastes_from_the_host(tmp_path):
    if not shutil.which("wine") or not ROOT:
        pytest.skip("Wine or the product root is missing")
    copies = Copies()
    with HostX(size="1024x768", base=display_number(1800)) as host:
        with tamarack_with_clients(host) as tq:
            env = dict(os.environ, HOME=str(tmp_path), XDG_CONFIG_HOME=str(tmp_path / ".config"),
                       XDG_DATA_HOME=str(tmp_path / ".local/share"),
                       TQ_BOTTLE_PATH=str(tmp_path / "bottles"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=tq.display)
            env.setdefault("TQ_TEMPLATE_CACHE", str(tmp_path / "templates"))
            subprocess.run([tool("tqbottle"), "--create", "--bottle", "Clip"], env=env, check=True,
                           capture_output=True, timeout=900, stdin=subprocess.DEVNULL)
            notepad = subprocess.Popen([tool("wine"), "--bottle", "Clip", "--", "notepad"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       stdin=subprocess.DEVNULL)
            try:
                def window():
                    ids = xdotool(host.display, "search", "--name", "^Untitled - Notepad$").split()
                    return ids[0] if ids else None
                wid = wait_for(window, 120)
                assert wid, "notepad did not show"

                def keys(*args):
                    xdotool(host.display, "key", "--delay", "100", *args)

                def type_text(text):
                    xdotool(host.display, "type", "--delay", "40", text)

                def in_notepad(action, check):
                    """Clicks into notepad's text (the keyboard goes there) and runs action until
                    check holds: keys typed before notepad has the focus are lost."""
                    for _ in range(3):
                        xdotool(host.display, "windowfocus", "--sync", wid)
                        xdotool(host.display, "mousemove", "--window", wid, "200", "150",
                                "click", "1")
                        time.sleep(0.5)
                        action()
                        if wait_for(check, 15):
                            return True
                    return False

                # Typed and copied in notepad: pasted on the host.
                assert in_notepad(lambda: (keys("ctrl+a"), type_text("from notepad"),
                                           keys("ctrl+a", "ctrl+c")),
                                  lambda: paste(host.display) == b"from notepad"), \
                    (paste(host.display), tq.log()[-2000:])

                # Copied on the host: pasted over notepad's text, then copied back out of it
                # (Wine fetches what it pastes in the background: it is given time). Each try
                # copies on the host again: a try whose copy was lost left notepad's own text on
                # the clipboard.
                def paste_and_copy():
                    copies.copy(host.display, "vom Host kopiert äöü".encode())
                    assert arrives(tq.display, "vom Host kopiert äöü".encode())
                    keys("ctrl+a", "ctrl+v")
                    time.sleep(2)
                    keys("ctrl+End")
                    type_text(" und mehr")
                    time.sleep(1)
                    keys("ctrl+a", "ctrl+c")
                assert in_notepad(paste_and_copy, lambda: paste(host.display) ==
                                  "vom Host kopiert äöü und mehr".encode()), \
                    (paste(host.display), tq.log()[-2000:])
            finally:
                copies.close()
                notepad.terminate()
                try:
                    notepad.wait(30)
                except subprocess.TimeoutExpired:
                    notepad.kill()
                    notepad.wait()
                subprocess.run(["wineserver", "-k"],
                               env=dict(env, WINEPREFIX=str(tmp_path / "bottles" / "Clip")),
                               capture_output=True, timeout=60)
