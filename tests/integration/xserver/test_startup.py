"""The embedded X server's start-up, display lock and life cycle, with real X clients."""
import os
import signal
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import (HostX, Tamarack, app_path, display_number, free_display, lock_owner, run_tamarack, wait_for,  # noqa: E402
                              x_answers)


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
    # The support address is the README shipped in the bundle.
    readme = os.path.realpath(os.path.join(os.path.dirname(app_path()), "../Resources/README.md"))
    assert "check %s\n" % readme in out, out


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
        assert "Tamarack is using display :%d\n" % n in t.log()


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


@pytest.mark.parametrize("host", ["", ":%d" % free_display(display_number(4000))])
def test_without_a_host_display_ends_with_one_line(host):
    # No DISPLAY, or one that nobody serves: one line, status 1, no abort (no core dump).
    status, out = run_tamarack(["-nostartx", ":%d" % free_display()], env={"DISPLAY": host})
    assert status == 1, out
    lines = out.strip().splitlines()
    assert len(lines) == 1 and "host display" in lines[0], out


def test_nolock_takes_the_number_without_a_lock_file():
    n = free_display()
    with Tamarack(["-nostartx", "-nolock", ":%d" % n]) as t:
        assert wait_for(lambda: x_answers(":%d" % n), 60), t.log()
        assert not os.path.exists("/tmp/.Tamarack%d-lock" % n)
        assert "can only be used by root" not in t.log()
    assert not os.path.exists("/tmp/.Tamarack/X%d" % n)


def test_host_display_going_away_leaves_no_lock_or_socket():
    host = HostX()
    t = Tamarack(env={"DISPLAY": host.display}).start()
    try:
        t.wait_display()
        n = t.display_number
        host.close()
        try:
            t.proc.wait(60)
        except subprocess.TimeoutExpired:
            raise AssertionError("Tamarack did not end with its host display:\n" + t.log())
        assert t.proc.returncode > 0, t.log()  # an exit status, not a signal (no core dump)
        for path in ("/tmp/.Tamarack%d-lock" % n, "/tmp/.Tamarack/X%d" % n, "/tmp/.X11-unix/X%d" % n):
            assert not os.path.exists(path), path + "\n" + t.log()
    finally:
        t.__exit__(None, None, None)


def test_core_fonts_are_on_the_font_path():
    with Tamarack() as t:
        display = t.wait_display()
        fonts = subprocess.run(["xlsfonts", "-display", display], capture_output=True, text=True,
                               timeout=60).stdout.splitlines()
        assert len(fonts) > 1000, fonts[:20]
        assert any("-adobe-helvetica-" in f and "-100-100-" in f for f in fonts)   # 100 dpi
        assert any("-adobe-helvetica-" in f and "-75-75-" in f for f in fonts)     # 75 dpi
        # xterm opens its fonts (the fixed font and its bold and wide companions).
        term = subprocess.run(["xterm", "-display", display, "-e", "true"], capture_output=True,
                              text=True, timeout=60)
        assert "cannot load font" not in term.stderr, term.stderr
        assert "cannot load font" not in term.stdout, term.stdout


def plant_link(path, victim):
    os.symlink(victim, path)


def plant_fifo(path, victim):
    os.mkfifo(path)


def plant_folder(path, victim):
    os.mkdir(path)


def plant_file(path, victim):
    with open(path, "wb") as f:
        f.write(b"%10d\n" % os.getpid())


def plant_others_socket(path, victim):
    """A socket nobody answers on, left by another user (nobody)."""
    import socket
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    s.close()
    os.lchown(path, 65534, 65534)


@pytest.mark.parametrize("where, plant", [
    ("/tmp/.Tamarack%d-lock", plant_link),
    ("/tmp/.Tamarack%d-lock", plant_fifo),
    ("/tmp/.Tamarack%d-lock", plant_folder),
    ("/tmp/.tTamarack%d-lock", plant_link),
    ("/tmp/.X11-unix/X%d", plant_file),
    ("/tmp/.X11-unix/X%d", plant_link),
    ("/tmp/.X11-unix/X%d", plant_others_socket),
    ("/tmp/.Tamarack/X%d", plant_link),
], ids=["lock-link", "lock-fifo", "lock-folder", "temporary-lock-link", "socket-file",
        "socket-link", "socket-of-another-user", "core-socket-link"])
def test_planted_lock_or_socket_path_skips_the_number(tmp_path, where, plant):
    # Whatever stands at the number's lock or socket paths that is not a lock or a stale socket
    # of this user: the number is skipped, nothing is written through a link, and the planted
    # object is left as it was.
    victim = tmp_path / "victim"
    victim.write_bytes(b"the user's data\n")
    for folder in ("/tmp/.X11-unix", "/tmp/.Tamarack"):
        if not os.path.isdir(folder):
            os.mkdir(folder)
            os.chmod(folder, 0o1777)
    n = free_display()
    path = where % n
    plant(path, str(victim))
    try:
        before = os.lstat(path)
        with Tamarack(["-nostartx", ":%d" % n]) as t:
            t.wait_display()
            assert t.display_number > n, t.log()
            assert lock_owner(t.display_number) == t.proc.pid
            assert "%s is " % path in t.log()
        after = os.lstat(path)
        assert (after.st_ino, after.st_mode, after.st_uid) == (before.st_ino, before.st_mode, before.st_uid)
        assert victim.read_bytes() == b"the user's data\n"
    finally:
        if os.path.isdir(path) and not os.path.islink(path):
            os.rmdir(path)
        elif os.path.lexists(path):
            os.unlink(path)
