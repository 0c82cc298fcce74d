"""Running programs in bottles and quitting with bottles, end to end: the real Tamarack on a
private session bus with real bottles. A program opened in a bottle shows launch feedback on
the application icon (each frame written out by TQ_LAUNCH_FEEDBACK_FRAMES) until the `wine`
tool reports its start; quitting shuts the bottles down (their programs and Wine servers end)
unless a program refuses, which cancels the quit and keeps Tamarack running (the screen
configuration a program switched is restored all the same)."""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from tamarack_harness import BottleWorld, product_root, stop_tamarack, wait_for  # noqa: E402
from windows_programs import build_tqtest, have_mingw  # noqa: E402

sys.path.insert(0, os.path.join(product_root(), "lib", "python"))
from tqengine import winerun  # noqa: E402

BUS_NAME = "com.pelbrook.Tamarack"
OBJECT = "/com/pelbrook/Tamarack"


@pytest.fixture(scope="module")
def programs(tmp_path_factory):
    if not have_mingw():
        pytest.skip("mingw-w64 is not installed")
    out = tmp_path_factory.mktemp("programs")
    hello = str(out / "hello.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O1", "-o", hello,
                    os.path.join(HERE, "..", "documents", "hello.c")], check=True)
    return {"hello": hello, "tqtest": build_tqtest(out)}


@pytest.fixture
def world(tmp_path, programs):
    w = BottleWorld(tmp_path)
    try:
        w.prefix = w.create_bottle("b1")
        for name, path in programs.items():
            shutil.copy(path, os.path.join(w.prefix, "drive_c", name + ".exe"))
        yield w
    finally:
        w.close()


def gdbus_open(world, path):
    return subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT,
                           "--method", "org.freedesktop.Application.Open", "['file://%s']" % path, "{}"],
                          env=world.env, capture_output=True, timeout=30)


def frames_of(folder):
    return sorted(glob.glob(os.path.join(folder, "frame-*.png")))


def png_size(data):
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def test_launch_feedback_until_the_program_reports(world, tmp_path):
    folder = str(tmp_path / "frames")
    os.mkdir(folder)
    world.env["TQ_LAUNCH_FEEDBACK_FRAMES"] = folder
    app = world.start_tamarack()
    try:
        exe = os.path.join(world.prefix, "drive_c", "hello.exe")
        assert gdbus_open(world, exe).returncode == 0
        marker = os.path.join(world.prefix, "drive_c", "hello-marker.txt")
        assert wait_for(lambda: os.path.exists(marker), 180), app.log()
        # The frames stop once the feedback has ended (the timer pauses).
        count = -1
        while count != len(frames_of(folder)):
            count = len(frames_of(folder))
            time.sleep(1.0)
        frames = frames_of(folder)
        assert frames, app.log()
        # Ended by the program's report, long before the 801 frames of a silent program.
        assert len(frames) < 801, len(frames)
        assert "unexpected launch-notify response" not in app.log()
        images = []
        for f in frames:
            with open(f, "rb") as data:
                images.append(data.read())
        plain = images[-1]
        assert png_size(plain) == (128, 128)
        # Every frame before the last carries the badge; the last is the plain icon again.
        assert all(i != plain for i in images[:-1])
    finally:
        stop_tamarack(app)


def start_program(world, mode):
    ready = os.path.join(world.prefix, "drive_c", "ready-%s.txt" % mode.strip("/"))
    proc = subprocess.Popen([os.path.join(product_root(), "bin", "wine"), "--bottle", "b1", "--",
                             "C:\\tqtest.exe", mode, "C:\\" + os.path.basename(ready)],
                            env=world.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    assert wait_for(lambda: os.path.exists(ready) or proc.poll() is not None, 180)
    assert proc.poll() is None, "tqtest %s ended early with %s" % (mode, proc.returncode)
    return proc


def shutdown_window_shown(host_env):
    r = subprocess.run(["xdotool", "search", "--name", "^Quitting Tamarack$"], env=host_env,
                       capture_output=True, text=True, timeout=10)
    return r.stdout.strip() != ""


def test_quit_shuts_the_bottles_down(world):
    app = world.start_tamarack()
    try:
        proc = start_program(world, "/window")
        assert winerun.server_running(world.prefix)
        app.proc.send_signal(signal.SIGTERM)
        app.proc.wait(120)
        assert app.proc.returncode == 0, app.log()
        assert "Shutting down all bottles." in app.log()
        # The bottle's program ended with its session, and its Wine server with it.
        assert proc.wait(120) == 0
        assert wait_for(lambda: not winerun.server_running(world.prefix), 60)
    finally:
        stop_tamarack(app)


def screen_size(display, env):
    info = subprocess.run(["xdpyinfo", "-display", display], capture_output=True, text=True,
                          env=env, timeout=30).stdout
    return re.search(r"dimensions:\s+(\d+x\d+) pixels", info).group(1)


def test_a_refusing_program_cancels_the_quit(world):
    host_env = dict(os.environ)
    # Display modes of a test display: a program switched the screen to 800x600 through RandR.
    world.env["TQ_DISPLAY_MODES"] = "1024x768@60:32,800x600@60:32"
    app = world.start_tamarack()
    proc = None
    # A client stays connected, as a window manager would: the server starts no new generation
    # (with a new screen of its starting size) when the last client leaves.
    holder = subprocess.Popen(["xprop", "-display", app.display, "-root", "-spy"], env=world.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        start = screen_size(app.display, world.env)
        switch = subprocess.run(["xrandr", "-display", app.display, "-s", "800x600"],
                                env=world.env, capture_output=True, text=True, timeout=60)
        assert switch.returncode == 0, switch.stdout + switch.stderr
        assert screen_size(app.display, world.env) == "800x600", (
            switch.stdout + switch.stderr + subprocess.run(
                ["xrandr", "-display", app.display, "-q"], env=world.env, capture_output=True,
                text=True, timeout=60).stdout + app.log())
        proc = start_program(world, "/refuse")
        app.proc.send_signal(signal.SIGTERM)
        # The shutdown window shows while the bottle is asked to quit ...
        assert wait_for(lambda: shutdown_window_shown(host_env), 60), app.log()
        # ... the program refuses, the quit is cancelled and the window goes.
        assert wait_for(lambda: "Canceling shutdown." in app.log(), 180), app.log()
        assert wait_for(lambda: not shutdown_window_shown(host_env), 30)
        time.sleep(1.0)
        assert app.proc.poll() is None, app.log()
        # The quit restored the screen configuration first: the switch is undone although
        # Tamarack keeps running.
        assert screen_size(app.display, world.env) == start, app.log()
        assert proc.poll() is None and winerun.server_running(world.prefix)
        # The bottle can still be ended; a second quit then succeeds.
        subprocess.run(["wineserver", "-k"], env=dict(world.env, WINEPREFIX=world.prefix), timeout=60)
        proc.wait(60)
        app.proc.send_signal(signal.SIGTERM)
        app.proc.wait(120)
        assert app.proc.returncode == 0, app.log()
    finally:
        holder.kill()
        holder.wait()
        if proc and proc.poll() is None:
            proc.kill()
        stop_tamarack(app)
