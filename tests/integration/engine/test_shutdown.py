"""Quitting and killing real bottles through `BottleWrapper`: a quit ends the bottle's session and
its wineserver; a program that refuses to end the session makes the quit fail and keeps running;
a forced quit kills everything."""

import os
import shutil
import subprocess
import time

import pytest

from conftest import bottle_path, run, tool


def wait_for(predicate, timeout=120, what="condition"):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.1)


@pytest.fixture
def bottle(engine_env, test_program):
    run("tqbottle", "--create", "--bottle", "Quit")
    prefix = bottle_path(engine_env, "Quit")
    shutil.copy(test_program, os.path.join(prefix, "drive_c", "tqtest.exe"))
    from tqengine.api import BottleWrapper
    return BottleWrapper.initWithName_("Quit")


def start(wrapper, mode):
    """Starts tqtest in a mode and waits until it is set up; answers the tool's process."""
    ready = os.path.join(wrapper.system_drive, "ready-%s.txt" % mode.strip("/"))
    proc = subprocess.Popen([tool("wine"), "--bottle", wrapper.name, "--", "C:\\tqtest.exe",
                             mode, "C:\\" + os.path.basename(ready)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(ready) or proc.poll() is not None, what="tqtest " + mode)
    assert proc.poll() is None, "tqtest %s ended early with %s" % (mode, proc.returncode)
    return proc


def server_running(wrapper):
    from tqengine import winerun
    return winerun.server_running(wrapper.wine_prefix)


needs_display = pytest.mark.skipif(not os.environ.get("DISPLAY"),
                                   reason="windows need the X server of tests/run-tests.sh")


def test_quit_of_an_idle_bottle_succeeds_at_once(bottle):
    bottle.preQuit()
    assert bottle.doQuit() is True
    bottle.postQuit_(True)
    assert not server_running(bottle)


@needs_display
def test_quit_ends_the_session_and_the_wineserver(bottle):
    proc = start(bottle, "/window")
    assert server_running(bottle)
    bottle.preQuit()
    assert bottle.doQuit() is True
    bottle.postQuit_(True)
    assert proc.wait(timeout=120) == 0
    assert not server_running(bottle)


@needs_display
def test_refusing_program_fails_the_quit_until_forced(bottle):
    proc = start(bottle, "/refuse")
    bottle.preQuit()
    assert bottle.doQuit() is False
    bottle.postQuit_(False)
    bottle.cancelShutdown()
    assert proc.poll() is None and server_running(bottle)

    bottle.preForceQuit()
    assert bottle.doForceQuit() is True
    bottle.postForceQuit_(True)
    proc.wait(timeout=120)
    assert not server_running(bottle)


def test_quit_stops_programs_without_windows_after_the_session(bottle):
    proc = start(bottle, "/sleep")
    assert bottle.doQuit() is True
    proc.wait(timeout=120)
    assert not server_running(bottle)
