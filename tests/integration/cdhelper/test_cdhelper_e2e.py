"""The CD helper of the running Tamarack: with "AutoLaunch" at its default (0, ask) Tamarack
writes one autostart entry for the helper bundle inside its own resources and starts the
helper, which then owns its name on the session bus; a second start keeps the one entry and the
one helper."""

import configparser
import glob
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tamarack_harness import app_path, stop_tamarack, wait_for  # noqa: E402

HELPER = "com.pelbrook.TamarackCDHelper"


@pytest.fixture(autouse=True)
def no_helper_left(world):
    yield
    quit_helpers(world)


def bus(world, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus." + method] + list(args),
                          env=world.env, capture_output=True, text=True, timeout=30)


def helper_instances(world):
    """The connections owning or waiting for the helper's name."""
    out = bus(world, "ListQueuedOwners", HELPER)
    if out.returncode != 0:
        return []
    return [s.strip(" '[](),\n") for s in out.stdout.split(",") if s.strip(" '[](),\n")]


def quit_helpers(world):
    for name in helper_instances(world):
        subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path",
                        "/com/pelbrook/TamarackCDHelper", "--method",
                        "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}"],
                       env=world.env, capture_output=True, timeout=30)
    assert wait_for(lambda: not helper_instances(world), 30)


def autostart_entries(world):
    entries = []
    for path in sorted(glob.glob(os.path.join(world.env["XDG_CONFIG_HOME"], "autostart", "*.desktop"))):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(path)
        entries.append(dict(parser["Desktop Entry"]))
    return entries


def helper_bundle():
    contents = os.path.dirname(os.path.dirname(app_path()))
    return os.path.join(contents, "Resources", "Tamarack CD Helper.app")


def test_the_helper_is_a_login_item_and_runs(world):
    for start in range(2):
        app = world.start_tamarack()
        try:
            assert wait_for(lambda: len(helper_instances(world)) == 1, 60), app.log()
            entries = autostart_entries(world)
            assert len(entries) == 1, entries
            assert entries[0]["X-Tamarack-BundlePath"] == helper_bundle()
            # The name belongs to the copy of that bundle that the helper started from the
            # user's temporary-items folder (emptied when the session ends) before it ended.
            pid = bus(world, "GetConnectionUnixProcessID", HELPER).stdout.strip("()\n ,").split()[-1]
            exe = os.readlink("/proc/%s/exe" % pid)
            temporary = os.path.join(world.env["XDG_RUNTIME_DIR"], "Tamarack", "TemporaryItems")
            assert exe.startswith(temporary + os.sep), exe
            assert exe.endswith(os.path.join("Tamarack CD Helper.app", "Contents", "MacOS", "Tamarack CD Helper"))
            copy = os.path.dirname(os.path.dirname(os.path.dirname(exe)))
            with open(os.path.join(copy, "Contents", "Info.plist"), "rb") as f, \
                    open(os.path.join(helper_bundle(), "Contents", "Info.plist"), "rb") as g:
                assert f.read() == g.read()
        finally:
            stop_tamarack(app)
    # The login item outlives Tamarack.
    assert len(helper_instances(world)) == 1


def helper_pid(world):
    out = bus(world, "GetConnectionUnixProcessID", HELPER).stdout
    return int(out.strip("()\n ,").split()[-1]) if out.strip() else None


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1].startswith("Z")   # ended, not yet reaped
    except OSError:
        return True


def test_the_helper_ends_on_sigterm_and_with_its_session(world):
    app = world.start_tamarack()
    try:
        # Started by Tamarack, whose threads block the termination signals.
        assert wait_for(lambda: helper_pid(world), 60), app.log()
        pid = helper_pid(world)
        with open("/proc/%d/status" % pid) as f:
            blocked = [line for line in f if line.startswith("SigBlk:")][0]
        assert int(blocked.split()[1], 16) & (1 << (15 - 1)) == 0, blocked   # SIGTERM
        os.kill(pid, 15)
        assert wait_for(lambda: gone(pid), 20), "the helper ignored SIGTERM"
    finally:
        stop_tamarack(app)
    # Started at login: it ends when the session's bus goes away.
    bundle = helper_bundle()
    helper = subprocess.Popen([os.path.join(bundle, "Contents", "MacOS", "Tamarack CD Helper")],
                              env=world.env, stdin=subprocess.DEVNULL)
    try:
        assert wait_for(lambda: helper_instances(world), 30)
        world.bus.terminate()
        world.bus.wait(30)
        helper.wait(30)
    finally:
        if helper.poll() is None:
            helper.kill()
            helper.wait()
