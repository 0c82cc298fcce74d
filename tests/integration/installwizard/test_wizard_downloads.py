"""Installer downloads that go wrong, through the install wizard of the real Tamarack.app with the
real engine and Wine, from a local web server started by the test (tests/integration/
http_fixture.py). Each program of the catalog has its installer behind one of the server's
misbehaving answers: the user chooses it, the download, an existing bottle, and presses Install.

- 404, a body cut short, a redirect to "file:", a checksum that does not match, a length over
  what an installer may have: the failure alert says why ("Could not download the … installer."),
  Cancel Installation ends the install as failed, and nothing is left behind, in the installer
  cache or elsewhere;
- a hostile file name from the server ("../../…"): the file stays in the installer cache and the
  program installs;
- "Pick Installer File" after a failed download: the user picks the installer in the file panel,
  the step runs again with that file and the program installs.
Screenshots are kept in TQ_ARTIFACT_DIR."""
import glob
import os
import shutil
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
from http_fixture import FixtureServer  # noqa: E402
from tamarack_harness import stop_tamarack, wait_for  # noqa: E402
from test_wizard_app import catalog, key, last_state, shot, wizard_windows  # noqa: E402
from test_wizard_install import (INSTALLER, alert_window, choose, download_installer, install,  # noqa: E402
                                 installer_world, open_wizard_from_menu)
from test_wizard_sources import click_until  # noqa: E402

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR", "/tmp")
SLOW = 120
# The failure alert of a download: Cancel Installation (the default), Skip This Step, Pick
# Installer File, Try Again; the keyboard focus visits them in that order.
PICK_TABS = 2

FAILING = [
    # program, server path, what the alert says after "Could not download the … installer."
    ("Missing App", "/status/404", "404 Not Found"),
    ("Cut App", "/truncated/tqsetup.exe", ""),
    ("Local App", "/to-file", ""),
    ("Wrong App", "/files/other.exe", "does not match its checksum"),
    ("Huge App", "/huge", "larger than"),
]


@pytest.fixture
def world(tmp_path):
    world, www, sha = installer_world(tmp_path)
    with open(www / "other.exe", "wb") as f:
        f.write(b"MZ not the installer the catalog names")
    try:
        with FixtureServer(str(www)) as server:
            programs = ["%s=%s" % (name, server.url(path)) for name, path, _ in FAILING]
            programs.append("Named App=%s" % server.url("/disposition/tqsetup.exe?name=../../escaped.exe"))
            catalog(world, "downloads", sha, *programs)
            world.server = server
            yield world
    finally:
        world.close()


def installers_dir(world):
    return os.path.join(world.env["XDG_CACHE_HOME"], "tamarack", "installers")


def files_under(folder):
    """The files below folder, links not followed (a bottle's drive z: is the whole machine)."""
    found = []
    for top, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, f), folder) for f in files]
    return sorted(found)


def start_install(app, env, name):
    """The wizard from the application menu: the program, its download, the bottle “Target”,
    Install."""
    wid = open_wizard_from_menu(app, env)
    choose(app, env, wid, name.lower(), name)
    download_installer(app, env, wid)
    key(env, "Return")
    assert wait_for(lambda: "step 3 of 4" in last_state(app), SLOW), last_state(app)
    assert click_until(env, wid, [(100, y) for y in range(96, 220, 9)],
                       lambda: "bottle “Target”" in last_state(app)), last_state(app)
    install(app, env, wid, name + " into")
    return wid


def answer_failure(app, env, tabs):
    alert = wait_for(lambda: alert_window(app, env), SLOW)
    assert alert, app.log()
    subprocess.run(["xdotool", "windowactivate", "--sync", alert], env=env, timeout=30)
    key(env, *(["Tab"] * tabs + ["space"]))


def finish(app, env, wid):
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, timeout=30)
    key(env, "Return")
    assert wait_for(lambda: not wizard_windows(env), SLOW)


def test_failed_downloads_say_why_and_leave_nothing_behind(world):
    world.create_bottle("Target")
    before = set(files_under(world.home))
    app = world.start_tamarack()
    env = dict(world.env)
    try:
        for name, path, reason in FAILING:
            wid = start_install(app, env, name)
            failed = "the step “Downloading %s” failed: Could not download the %s installer." % (name, name)
            assert wait_for(lambda: failed in app.log(), 300, 1.0), app.log()
            assert reason in app.log().split(failed, 1)[1][:400], app.log().split(failed, 1)[1][:400]
            if name == "Missing App":
                time.sleep(1)
                subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "wizard-download-404.png")],
                               env=env, timeout=60)
            answer_failure(app, env, 0)  # Cancel Installation
            assert wait_for(lambda: "The installation of %s failed." % name in app.log(), SLOW), app.log()
            finish(app, env, wid)
            assert files_under(installers_dir(world)) == []
        requests = world.server.requests()
        assert not [r for r in requests if "Tamarack" not in r], requests  # every request was the wizard's
        # Nothing was written outside the installer cache but what Tamarack keeps for itself.
        new = set(files_under(world.home)) - before
        assert not [p for p in new if os.path.basename(p) in ("passwd", "other.exe", "setup.exe", "404")], new
    finally:
        stop_tamarack(app)


def test_a_hostile_name_stays_in_the_cache_and_a_picked_file_installs(world):
    world.create_bottle("Target")
    picked = os.path.join(world.tmp, "picked", "My Setup.exe")
    os.makedirs(os.path.dirname(picked))
    shutil.copy(INSTALLER, picked)
    app = world.start_tamarack()
    env = dict(world.env)
    try:
        # The server names the file "../../escaped.exe": it lands in the cache as escaped.exe.
        wid = start_install(app, env, "Named App")
        assert wait_for(lambda: "The installation of Named App completed." in app.log(), 900, 1.0), app.log()
        assert files_under(installers_dir(world)) == ["escaped.exe"]
        assert [p for p in files_under(world.home) if p.endswith("escaped.exe")] == \
            [os.path.relpath(os.path.join(installers_dir(world), "escaped.exe"), world.home)]
        finish(app, env, wid)

        # 404, then Pick Installer File: the file panel, the installer typed in, the step again.
        wid = start_install(app, env, "Missing App")
        failed = "the step “Downloading Missing App” failed"
        assert wait_for(lambda: failed in app.log(), 300, 1.0), app.log()
        answer_failure(app, env, PICK_TABS)
        panel = wait_for(lambda: panel_window(app, env), SLOW)
        assert panel, app.log()
        time.sleep(1)
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "wizard-download-pick-file.png")],
                       env=env, timeout=60)
        subprocess.run(["xdotool", "windowactivate", "--sync", panel], env=env, timeout=30)
        key(env, "ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "30", picked], env=env, timeout=120)
        key(env, "Return")
        assert wait_for(lambda: "Using the installer file chosen by the user: %s" % picked in install_log(world),
                        300, 1.0), install_log(world)
        assert wait_for(lambda: "The installation of Missing App completed." in app.log(), 900, 1.0), app.log()
        shot(wid, env, "download-picked-file-installed")
        drive = os.path.join(world.bottles, "Target", "drive_c", "Program Files")
        for name in ("Named App", "Missing App"):
            assert os.path.isfile(os.path.join(drive, name, name + ".exe"))
        finish(app, env, wid)
    finally:
        stop_tamarack(app)


def panel_window(app, env):
    out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.proc.pid), "--name",
                          "Please locate the installer file"], env=env, capture_output=True, text=True,
                         timeout=30).stdout.split()
    return out[0] if out else None


def install_log(world):
    text = ""
    for path in glob.glob(os.path.join(world.env["XDG_STATE_HOME"], "Tamarack", "*.tqlog")):
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text
