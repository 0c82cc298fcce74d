"""Bottle archives opened with the running Tamarack.app, as the desktop opens a ".tqarchive"
(org.freedesktop.Application on its private session bus): the main window's new-bottle sheet
restores a real archive into a bottle that then runs a program; hostile and damaged archives
show an alert over the sheet, write nothing inside or outside the bottle folder, and Tamarack
keeps running. Screenshots of the alerts go to TQ_ARTIFACT_DIR."""
import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from tamarack_harness import BottleWorld, stop_tamarack, wait_for  # noqa: E402
from windows_programs import build_tqtest, have_mingw  # noqa: E402

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR", "/tmp")


def open_with_tamarack(env, path):
    r = subprocess.run(["gdbus", "call", "--session", "--dest", "com.pelbrook.Tamarack",
                        "--object-path", "/com/pelbrook/Tamarack", "--method",
                        "org.freedesktop.Application.Open", "['file://%s']" % path, "{}"],
                       env=env, capture_output=True, timeout=30)
    assert r.returncode == 0, r.stderr


def windows(app, env, name=None):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True, timeout=10, env=env).stdout.split()
    if name is None:
        return out
    return [w for w in out if subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                             text=True, timeout=10, env=env).stdout.strip() == name]


def press(env, wid, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=30)
    subprocess.run(["xdotool", "key", key], env=env, timeout=30)


def bottle_folder(world):
    return sorted(n for n in os.listdir(world.bottles) if n != ".tq-lock")


def test_archives_opened_with_the_running_application(tmp_path):
    if not have_mingw():
        pytest.skip("mingw-w64 is not installed")
    world = BottleWorld(tmp_path / "world")
    try:
        program = build_tqtest(tmp_path)
        trip = world.create_bottle("Trip")
        shutil.copy(program, os.path.join(trip, "drive_c", "tqtest.exe"))
        archive = os.path.join(world.tmp, "Trip.tqarchive")
        world.tool("tqbottle", "--archive", archive, "--bottle", "Trip")
        outside = os.path.join(world.tmp, "outside")
        os.mkdir(outside)
        hostile = os.path.join(world.tmp, "archives")
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "hostile_archives.py"), hostile, outside],
                       check=True, timeout=60)

        app = world.start_tamarack()
        try:
            env = world.env
            sheet = lambda: windows(app, env, "Create a Bottle")  # noqa: E731
            open_with_tamarack(env, archive)
            wid = wait_for(sheet, 120)
            assert wid, app.log()
            press(env, wid[0], "Return")
            restored = os.path.join(world.bottles, "Trip-2")
            assert wait_for(lambda: os.path.isfile(os.path.join(restored, "system.reg")) and not sheet(),
                            600), app.log()
            world.tool("wine", "--bottle", "Trip-2", "--", "C:\\tqtest.exe", "/write", "C:\\marker.txt",
                       "restored")
            with open(os.path.join(restored, "drive_c", "marker.txt"), encoding="utf-8") as f:
                assert f.read().split() == ["restored"]

            before = bottle_folder(world)
            for name in ("climbs-out", "writes-through-a-link", "device", "truncated"):
                open_with_tamarack(env, os.path.join(hostile, name + ".tqarchive"))
                wid = wait_for(sheet, 120)
                assert wid, (name, app.log())
                shown = windows(app, env)
                press(env, wid[0], "Return")
                alert = wait_for(lambda: [w for w in windows(app, env) if w not in shown], 120)
                assert alert, (name, app.log())
                os.makedirs(ARTIFACTS, exist_ok=True)
                subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "app-restore-%s.png" % name)],
                               env=env, timeout=60)
                # Nothing was made: no bottle, no staging folder, nothing where the entries aim.
                assert bottle_folder(world) == before, name
                assert os.listdir(outside) == [], name
                assert not os.path.exists(os.path.join(world.tmp, "outside", "pwned.txt"))
                press(env, alert[0], "Return")   # the alert's "OK"
                assert wait_for(lambda: alert[0] not in windows(app, env), 60), name
                press(env, wid[0], "Escape")     # the sheet's "Cancel"
                assert wait_for(lambda: not sheet(), 60), name
                assert bottle_folder(world) == before, name
            assert app.proc.poll() is None
        finally:
            stop_tamarack(app)
    finally:
        world.close()
