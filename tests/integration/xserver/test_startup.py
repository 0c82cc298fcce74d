"""The embedded X server's start-up, display lock and life cycle, with real X clients."""
import os
import signal
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import Tamarack, free_display, lock_owner, run_tamarack, wait_for, x_answers  # noqa: E402


def dead_pid():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


@pytest.mark.parametrize("args", [["-version"], ["-showconfig"], ["-nostartx", "-fakebuttons", "-version"]])
def test_version_prints_the_banner_before_any_window(args):
    # No host display at all: the banner must come before the toolkit starts.
    status, out = run_tamarack(args, env={"DISPLAY": ""})
    assert status == 0, out
    assert "X Protocol Version 11, Revision 0" in out
    assert "Release Date: " in out
    assert "Current Operating System: Linux" in out


def test_serves_clients_and_holds_its_lock():
    with Tamarack() as t:
        display = t.wait_display()
        info = subprocess.run(["xdpyinfo", "-display", display], capture_output=True, text=True, check=True).stdout
        assert "vendor string:    The X.Org Foundation" in info
        n = t.display_number
        with open("/tmp/.Tamarack%d-lock" % n, "rb") as f:
            assert f.read() == b"%10d\n" % t.proc.pid
        assert os.path.exists("/tmp/.Tamarack/X%d" % n)
        assert os.path.exists("/tmp/.X11-unix/X%d" % n)


def test_second_instance_takes_the_next_number():
    n = free_display()
    with Tamarack(["-nostartx", ":%d" % n]) as first:
        first.wait_display()
        assert first.display_number == n
        with Tamarack(["-nostartx", ":%d" % n]) as second:
            second.wait_display()
            assert second.display_number == n + 1
            assert x_answers(first.display) and x_answers(second.display)


@pytest.mark.parametrize("content", [
    lambda: b"%10d\n" % dead_pid(),    # its server is gone
    lambda: b"12345",                  # too short to name a process
])
def test_stale_or_bogus_lock_is_replaced(content):
    n = free_display()
    path = "/tmp/.Tamarack%d-lock" % n
    with open(path, "wb") as f:
        f.write(content())
    try:
        with Tamarack(["-nostartx", ":%d" % n]) as t:
            t.wait_display()
            assert t.display_number == n
            assert lock_owner(n) == t.proc.pid
    finally:
        if lock_owner(n) is None and os.path.exists(path):
            os.unlink(path)


def test_number_held_by_another_x_server_is_skipped():
    n = free_display()
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        assert wait_for(lambda: x_answers(":%d" % n), 30)
        with Tamarack(["-nostartx", ":%d" % n]) as t:
            t.wait_display()
            assert t.display_number == n + 1
            info = subprocess.run(["xdpyinfo", "-display", ":%d" % n], capture_output=True, text=True).stdout
            assert "Tamarack" not in info  # the other server still owns :n
    finally:
        xvfb.terminate()
        xvfb.wait()


@pytest.mark.parametrize("args, message", [
    (["-nostartx", ":65534"], "Could not create server lock file: "),
    (["-nostartx", "-depth", "12"], "Unsupported pixel depth. Use 8, 15, or 24 bits"),
    (["-nostartx", "-fakemouse2"], "-fakemouse2 must be followed by a modifer list"),
    (["-nostartx", "-bogus-option"], "Unrecognized option: -bogus-option"),
])
def test_bad_arguments_end_with_the_message(args, message):
    status, out = run_tamarack(args)
    assert status != 0, out
    assert message in out


def test_fifty_clients_one_after_another():
    with Tamarack() as t:
        display = t.wait_display()
        for i in range(50):
            assert x_answers(display), "client %d failed:\n%s" % (i, t.log())
        assert t.proc.poll() is None


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_termination_signal_shuts_down_in_order(sig):
    t = Tamarack().start()
    try:
        t.wait_display()
        n = t.display_number
        status = t.stop(sig)
        assert status == 0, t.log()
        assert not os.path.exists("/tmp/.Tamarack%d-lock" % n)
        assert not os.path.exists("/tmp/.X11-unix/X%d" % n)
    finally:
        t.__exit__(None, None, None)
