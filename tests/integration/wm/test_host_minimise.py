"""Minimising an X window on a host that has a window manager and a taskbar of its own (JWM on a
private Xvfb): the window's host window becomes iconic there (the host's WM_STATE and
_NET_WM_STATE_HIDDEN), waits in the taskbar, and comes back when the host restores it, the X
window and its window manager following."""
import os
import subprocess

import pytest

from conftest import host_window, run, wait_for  # noqa: E402
from tamarack_harness import HostX, tamarack_with_x_clients  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ARTEFACTS = os.path.join(os.environ.get("TQ_BUILD_DIR", HERE), "test-artefacts", "host-minimise")
# Every wait allows for a machine busy with the whole test suite.
LONG = 90

JWMRC = """<?xml version="1.0"?>
<JWM>
  <Tray x="0" y="-1" height="34" autohide="off">
    <TaskList maxwidth="320"/>
  </Tray>
</JWM>
"""


def host_wm_running(display):
    root = run(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
    return "window id #" in root


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    home = tmp_path_factory.mktemp("jwm")
    rc = home / "jwmrc"
    rc.write_text(JWMRC)
    with HostX(size="1280x1024") as host:
        jwm = subprocess.Popen(["jwm", "-f", str(rc)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL,
                               env=dict(os.environ, DISPLAY=host.display, HOME=str(home)))
        try:
            assert wait_for(lambda: host_wm_running(host.display), LONG), "JWM did not start"
            tq = tamarack_with_x_clients(host.display)
            with tq:
                tq.wait_display(LONG)
                assert wait_for(lambda: "window id #" in run(tq.display, "xprop", "-root",
                                                              "_NET_SUPPORTING_WM_CHECK"), LONG), \
                    "the window manager did not start:\n" + tq.log()
                yield host, tq
                tq.stop()
        finally:
            jwm.terminate()
            jwm.wait(30)


def host_state(host, hw):
    return run(host.display, "xprop", "-id", hw, "WM_STATE", "_NET_WM_STATE")


def screenshot(host, name):
    os.makedirs(ARTEFACTS, exist_ok=True)
    path = os.path.join(ARTEFACTS, name)
    subprocess.run(["import", "-window", "root", path], env=dict(os.environ, DISPLAY=host.display),
                   capture_output=True, timeout=120, check=True)
    return path


def test_minimised_window_waits_on_the_host_and_comes_back(desktop):
    host, tq = desktop
    xterm = subprocess.Popen(["xterm", "-T", "Minimisable", "-geometry", "60x10+200+200"],
                             env=dict(os.environ, DISPLAY=tq.display), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        hw = host_window(host, "Minimisable", LONG)
        client = "0x%x" % int(run(tq.display, "xdotool", "search", "--name",
                                  "^Minimisable$").split()[0])
        assert wait_for(lambda: "IsViewable" in run(host.display, "xwininfo", "-id", hw), LONG)
        # Framed by the window manager (it marks the window Normal) before it is minimised.
        assert wait_for(lambda: "Normal" in run(tq.display, "xprop", "-id", client, "WM_STATE"), LONG)

        # Minimised through the window manager (the program asks, as the ICCCM has it): the host
        # window is iconic on the host, in its taskbar, and the program's window is iconic in X.
        # (A click on the frame's minimise button does the same, but the host's activation of the
        # clicked window can reach the window manager after the minimise and bring the X window
        # back while the host window stays minimised: not yet mended.)
        run(tq.display, "xdotool", "windowminimize", client, check=True)
        assert wait_for(lambda: "Iconic" in host_state(host, hw), LONG), host_state(host, hw)
        assert "_NET_WM_STATE_HIDDEN" in host_state(host, hw)
        assert wait_for(lambda: "Iconic" in run(tq.display, "xprop", "-id", client, "WM_STATE"), LONG), \
            run(tq.display, "xprop", "-id", client, "WM_STATE")
        assert "IsUnMapped" in run(host.display, "xwininfo", "-id", hw)
        screenshot(host, "minimised-in-taskbar.png")

        # The host brings it back (what its taskbar asks for): shown again on the host, the
        # X window mapped and Normal.
        run(host.display, "xdotool", "windowactivate", hw, check=True)
        assert wait_for(lambda: "Normal" in run(tq.display, "xprop", "-id", client, "WM_STATE"),
                        LONG), run(tq.display, "xprop", "-id", client, "WM_STATE")
        assert wait_for(lambda: "IsViewable" in run(tq.display, "xwininfo", "-id", client), LONG)
        assert wait_for(lambda: "IsViewable" in run(host.display, "xwininfo", "-id", hw), LONG)
        assert "Normal" in host_state(host, hw)
        screenshot(host, "restored-from-taskbar.png")

        # The program's own request to iconify (ICCCM), then the way back through the window
        # manager (as the Window menu does): the host follows both ways.
        run(tq.display, "xdotool", "windowminimize", client, check=True)
        assert wait_for(lambda: "Iconic" in host_state(host, hw), LONG), host_state(host, hw)
        run(tq.display, "xdotool", "windowactivate", client, check=True)
        assert wait_for(lambda: "Normal" in host_state(host, hw) and
                        "IsViewable" in run(host.display, "xwininfo", "-id", hw), LONG), \
            host_state(host, hw)
        assert "Normal" in run(tq.display, "xprop", "-id", client, "WM_STATE")
    finally:
        xterm.terminate()
        xterm.wait(30)
