"""Moving Tamarack into the user's Applications folder: a copy of the bundle started from
~/Downloads, with an application already in ~/Applications, offers the move before anything
else; "Move to Applications Folder" (the default button, chosen with Return on the host
display) moves the bundle there, the old process ends with status 0 and the moved copy starts
again with the same arguments."""

import os
import plistlib
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tamarack_harness import app_path, free_display, wait_for  # noqa: E402


def bundle_of_build():
    return os.path.dirname(os.path.dirname(os.path.dirname(app_path())))


def processes_running(program):
    """Process ids whose program is the given file."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % pid) == program:
                    found.append(int(pid))
            except OSError:
                pass
    return found


def visible_windows(env, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True, timeout=30, env=env).stdout
    return out.split()


def test_move_from_downloads_and_start_again(world):
    home = world.home
    other = os.path.join(home, "Applications", "Other.app", "Contents")
    os.makedirs(other)
    with open(os.path.join(other, "Info.plist"), "wb") as f:
        plistlib.dump({"CFBundleIdentifier": "org.example.Other"}, f)
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    source = os.path.join(downloads, "Tamarack.app")
    subprocess.run(["cp", "-a", "--", bundle_of_build(), source], check=True)
    moved = os.path.join(home, "Applications", "Tamarack.app")
    moved_program = os.path.join(moved, "Contents", "MacOS", "Tamarack")

    env = world.env
    log = open(os.path.join(world.tmp, "first.log"), "wb")
    args = ["-nostartx", ":%d" % free_display()]
    first = subprocess.Popen([os.path.join(source, "Contents", "MacOS", "Tamarack")] + args, env=env,
                             stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                             start_new_session=True)
    relaunched = []
    try:
        alert = wait_for(lambda: visible_windows(env, first.pid), 60)
        assert alert, "no offer to move"
        subprocess.run(["xdotool", "windowfocus", "--sync", alert[0]], env=env, timeout=30)
        subprocess.run(["xdotool", "key", "Return"], env=env, timeout=30)
        assert first.wait(60) == 0
        assert not os.path.exists(source)
        assert os.path.isfile(os.path.join(moved, "Contents", "Info.plist"))
        relaunched = wait_for(lambda: processes_running(moved_program), 60)
        assert relaunched, open(os.path.join(world.tmp, "first.log")).read()
        with open("/proc/%d/cmdline" % relaunched[0], "rb") as f:
            assert f.read().split(b"\0")[1:3] == [a.encode() for a in args]
    finally:
        if first.poll() is None:
            os.killpg(first.pid, signal.SIGKILL)
            first.wait()
        for pid in relaunched or processes_running(moved_program):
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not processes_running(moved_program), 60)
        for pid in processes_running(moved_program):
            os.kill(pid, signal.SIGKILL)
        log.close()
