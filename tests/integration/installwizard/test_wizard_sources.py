"""The installer, bottle and summary steps of the install wizard in the real Tamarack.app, with the
real engine and Wine, reached with the pointer and keys from the application menu.

Tamarack follows a mount table of the test's own (TQ_MOUNTINFO_PATH): a disc mounted while the
installer step is shown (its mount point holds a space, written "\\040" in the table) comes into
the list and is chosen; unmounted it goes, and so does the choice. Three bottles of three
templates, with different programs installed, are grouped as the engine categorises them for the
chosen program; a new bottle named like one of them (in another letter case) or with a name no
bottle may have gets the stop warning and the Continue button stays off. The install options
sheet excludes the program's dependency: the summary says so and the engine's install leaves it
out. The program is then installed from the disc, and the finished page's Eject asks "Eject CD?"
and ejects through the bottle. Screenshots are kept in TQ_ARTIFACT_DIR."""
import json
import os
import plistlib
import shutil
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
from tamarack_harness import product_root, stop_tamarack, wait_for  # noqa: E402
from test_wizard_app import catalog, key, last_state, shot  # noqa: E402
from test_wizard_install import INSTALLER, alert_window, choose, installer_world, open_wizard_from_menu  # noqa: E402

sys.path.insert(0, os.path.join(product_root(), "lib", "python"))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
from catalog_fixtures import LocalServer  # noqa: E402

ROOT_LINE = "1 0 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
# Waits allow for a machine running every test at once.
SLOW = 120


class MountTable:
    """A mount table in the kernel's format, replaced whole at each change."""

    def __init__(self, path):
        self.path = path
        self.mounts = {}
        self._write()

    def _write(self):
        with open(self.path + ".new", "w") as f:
            f.write(ROOT_LINE)
            for number, folder in sorted(self.mounts.items()):
                escaped = folder.replace("\\", "\\134").replace(" ", "\\040")
                f.write("%d 1 11:%d / %s ro,relatime - iso9660 /dev/sr%d ro\n" % (number, number, escaped, number))
        os.replace(self.path + ".new", self.path)

    def mount(self, number, folder):
        self.mounts[number] = folder
        self._write()

    def unmount(self, number):
        del self.mounts[number]
        self._write()


def shown(app, what):
    """The last "Install wizard: <what>: ..." line of the log."""
    lines = [l.split("Install wizard: %s: " % what, 1)[1] for l in app.log().splitlines()
             if "Install wizard: %s: " % what in l]
    return lines[-1] if lines else ""


def window_size(env, wid):
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                              capture_output=True, text=True, timeout=30).stdout
    size = dict(l.split("=", 1) for l in geometry.split() if "=" in l)
    return int(size["WIDTH"]), int(size["HEIGHT"])


def click_in(env, wid, x, y):
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, timeout=30)
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"], env=env, timeout=30)


def click_until(env, wid, points, done, settle=3):
    """Clicks the points in turn until done() answers."""
    for x, y in points:
        if done():
            return True
        click_in(env, wid, x, y)
        if wait_for(done, settle, 0.2):
            return True
    return bool(wait_for(done, settle, 0.2))


def type_new_name(env, wid, name):
    """Replaces the text of the name field under the bottle list."""
    _, height = window_size(env, wid)
    click_in(env, wid, 470, height - 85)
    key(env, "ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "60", name], env=env, timeout=60)
    time.sleep(0.5)


def disc(world, name):
    folder = os.path.join(world.tmp, "media", name)
    os.makedirs(folder)
    with open(os.path.join(folder, "disc.tag"), "w") as f:
        f.write("Disc Program, disc 1\n")
    shutil.copy(INSTALLER, os.path.join(folder, "setup.exe"))
    return folder


def bottle_with(world, name, template, installed):
    """A bottle of the template whose list of installed programs holds `installed`."""
    world.tool("tqbottle", "--create", "--bottle", name, "--template", template)
    meta_path = os.path.join(world.bottles, name, "tqbottle.json")
    with open(meta_path, encoding="utf-8") as f:
        meta = json.load(f)
    meta["installed_packages"] = {appid: {"name": appid, "installed": "2026-01-01T00:00:00"} for appid in installed}
    with open(meta_path, "w", encoding="utf-8") as f:
        json.dump(meta, f)


@pytest.fixture
def world(tmp_path):
    world, www, sha = installer_world(tmp_path)
    # Discs are offered by the wizard itself: the CD helper is not to come in between.
    config = os.path.join(world.env["XDG_CONFIG_HOME"], "Tamarack")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "com.pelbrook.Tamarack.plist"), "wb") as f:
        plistlib.dump({"AutoLaunch": 2}, f)
    world.table = MountTable(os.path.join(world.tmp, "mountinfo"))
    blocks = os.path.join(world.tmp, "block")
    os.makedirs(blocks)
    world.env["TQ_MOUNTINFO_PATH"] = world.table.path
    world.env["TQ_BLOCK_DEVICE_FOLDER"] = blocks
    try:
        with LocalServer(str(www)) as server:
            catalog(world, "sources", server.url("tqsetup.exe"), sha)
            yield world
    finally:
        world.close()


def test_discs_bottles_and_options_then_an_install_from_the_disc(world):
    bottle_with(world, "Tens", "win10", ["com.example.runtime"])
    bottle_with(world, "Sevens", "win7", ["com.example.tool"])
    bottle_with(world, "Olds", "winxp", [])
    folder = disc(world, "DISC ONE")
    app = world.start_tamarack()
    env = dict(world.env)
    try:
        wid = open_wizard_from_menu(app, env)
        choose(app, env, wid, "disc program", "Disc Program")
        key(env, "Return")
        assert wait_for(lambda: "step 2 of 4" in last_state(app), SLOW), last_state(app)
        sources = "%s, Choose Installer File…, Choose Installer Folder…"
        assert wait_for(lambda: shown(app, "installer sources") == sources % "Download installer", SLOW), \
            shown(app, "installer sources")
        shot(wid, env, "sources-1-before-the-disc")

        # The disc comes while the step is shown: listed after the download, and chosen.
        world.table.mount(200, folder)
        with_disc = sources % "Download installer, DISC ONE (selected)"
        assert wait_for(lambda: shown(app, "installer sources") == with_disc, SLOW), shown(app, "installer sources")
        assert wait_for(lambda: "installer “%s”" % folder in last_state(app), SLOW), last_state(app)
        shot(wid, env, "sources-2-disc-mounted")

        # Unmounted, it goes, and the installer is to be chosen again.
        world.table.unmount(200)
        assert wait_for(lambda: shown(app, "installer sources") == sources % "Download installer", SLOW), \
            shown(app, "installer sources")
        assert wait_for(lambda: "installer “”" in last_state(app), SLOW), last_state(app)
        shot(wid, env, "sources-3-disc-unmounted")
        world.table.mount(201, folder)
        assert wait_for(lambda: "installer “%s”" % folder in last_state(app), SLOW), last_state(app)

        # The bottles, grouped as the engine categorises them for Disc Program.
        key(env, "Return")
        assert wait_for(lambda: "step 3 of 4" in last_state(app), SLOW), last_state(app)
        groups = ("Recommended Bottles [New Windows 10 Bottle…, Tens]; "
                  "Compatible Bottles [New Windows 7 Bottle…, Sevens]; "
                  "Incompatible Bottles [New Windows XP Bottle…, Olds]")
        assert wait_for(lambda: shown(app, "bottles").replace(" (selected)", "") == groups, SLOW), \
            shown(app, "bottles")
        shot(wid, env, "sources-4-bottles-grouped")
        # The first row: a new Windows 10 bottle, named by the engine after the program.
        rows = [(100, y) for y in range(96, 260, 9)]
        assert click_until(env, wid, rows, lambda: "bottle “Disc Program”" in last_state(app)), last_state(app)
        assert wait_for(lambda: "New Windows 10 Bottle… (selected)" in shown(app, "bottles"), SLOW), \
            shown(app, "bottles")

        # A new bottle named like an existing one in another letter case, or with a name no bottle
        # may have: the stop warning, Continue off, and the install would not go elsewhere.
        refused = [
            ("sEVENS", "There is already a bottle by that name. ", "sources-5-name-taken"),
            ("Disc/Two", "", "sources-6-name-invalid"),
        ]
        for name, reason, picture in refused:
            type_new_name(env, wid, name)
            warning = ("[stop] You can’t name a new bottle ‘%s’. %sYou must use a different name for your new "
                       "bottle or select an existing bottle." % (name, reason))
            assert wait_for(lambda: shown(app, "bottle warning") == warning, SLOW), shown(app, "bottle warning")
            assert wait_for(lambda: shown(app, "buttons").startswith("Continue off"), SLOW), shown(app, "buttons")
            assert "bottle “%s”" % name not in last_state(app)
            shot(wid, env, picture)
        type_new_name(env, wid, "Disc Two")
        assert wait_for(lambda: "bottle “Disc Two”" in last_state(app), SLOW), last_state(app)
        assert wait_for(lambda: shown(app, "bottle warning") == "", SLOW), shown(app, "bottle warning")
        assert wait_for(lambda: shown(app, "buttons").startswith("Continue on"), SLOW), shown(app, "buttons")

        # The existing Windows 7 bottle (it has another program: the engine's advice).
        assert click_until(env, wid, rows, lambda: "bottle “Sevens”" in last_state(app)), last_state(app)
        assert wait_for(lambda: shown(app, "bottle warning").startswith("It is recommended that you install"), SLOW), \
            shown(app, "bottle warning")

        # The summary, then the options sheet: Runtime Pack is needed, and excluded.
        key(env, "Return")
        assert wait_for(lambda: "step 4 of 4" in last_state(app), SLOW), last_state(app)
        needed = "Tamarack will install into the bottle “Sevens” | Tamarack will also install additional dependencies"
        assert wait_for(lambda: needed in shown(app, "summary"), SLOW), shown(app, "summary")
        assert "Tamarack will install from " in shown(app, "summary") and "DISC ONE" in shown(app, "summary")
        shot(wid, env, "sources-7-summary")
        width, height = window_size(env, wid)
        assert click_until(env, wid, [(x, height - 26) for x in range(70, 200, 20)],
                           lambda: sheet_window(app, env)), "no options sheet"
        sheet = sheet_window(app, env)
        options = "Disc Program (Selected for install), Runtime Pack (Required by Disc Program)"
        listed = wait_for(lambda: shown(app, "install options") == options, SLOW)
        root_shot(env, "sources-8-options")
        assert listed, shown(app, "install options") + app.log()[-4000:]
        # The row's Remove button, in the last column.
        sw, sh = window_size(env, sheet)
        assert click_until(env, sheet, [(sw - 45, y) for y in range(50, sh - 60, 8)],
                           lambda: "Install options: removing com.example.runtime" in app.log()), app.log()
        excluded = "Disc Program (Selected for install), Runtime Pack (Required by Disc Program, Manually Removed)"
        assert wait_for(lambda: shown(app, "install options") == excluded, SLOW), shown(app, "install options")
        without = "The following dependencies were manually excluded from the install: Runtime Pack"
        assert wait_for(lambda: without in shown(app, "summary"), SLOW), shown(app, "summary")
        assert "also install additional dependencies" not in shown(app, "summary")
        root_shot(env, "sources-9-options-excluded")
        subprocess.run(["xdotool", "windowactivate", "--sync", sheet], env=env, timeout=30)
        key(env, "Return")  # Done
        assert wait_for(lambda: sheet_window(app, env) is None, SLOW)
        shot(wid, env, "sources-10-summary-excluded")

        # Install: from the disc, into Sevens, without the runtime (no download, no second
        # installer): the installer and the end.
        # The Install button, with the pointer (the keyboard focus went with the sheet).
        assert click_until(env, wid, [(width - 60, height - 26)] * 40,
                           lambda: "Install wizard: installing" in app.log()), app.log()[-3000:]
        assert "installing Disc Program into the bottle “Sevens” in 2 steps" in app.log(), app.log()
        done = "The installation of Disc Program completed."
        assert wait_for(lambda: done in app.log(), 900, 1.0), app.log()
        drive = os.path.join(world.bottles, "Sevens", "drive_c")
        assert os.path.isfile(os.path.join(drive, "Program Files", "Disc Program", "Disc Program.exe"))
        assert not os.path.exists(os.path.join(drive, "Program Files", "Runtime Pack"))
        shot(wid, env, "sources-11-finished")

        # Eject, on the finished page of an install from a disc: the question, then Wine's eject.
        asked = "asking whether to eject the disc of the bottle “Sevens”"
        assert click_until(env, wid, [(x, height - 26) for x in range(60, 200, 15)],
                           lambda: asked in app.log()), app.log()
        alert = wait_for(lambda: alert_window(app, env), SLOW)
        assert alert
        root_shot(env, "sources-12-eject-cd")
        subprocess.run(["xdotool", "windowactivate", "--sync", alert], env=env, timeout=30)
        key(env, "Tab", "space")  # Eject (Cancel is the default)
        assert wait_for(lambda: "ejecting through the bottle “Sevens”" in app.log(), 300, 1.0), app.log()
    finally:
        stop_tamarack(app)


def root_shot(env, name):
    """The whole host screen (sheets and alerts are windows of their own)."""
    time.sleep(1)
    os.makedirs(os.environ.get("TQ_ARTIFACT_DIR", "/tmp"), exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(os.environ.get("TQ_ARTIFACT_DIR", "/tmp"),
                                                              "wizard-%s.png" % name)], env=env, timeout=60)


def sheet_window(app, env):
    """The install options sheet (a window of the application titled as its tabs say)."""
    out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.proc.pid), "--name",
                          "^Install Options$"],
                         env=env, capture_output=True, text=True, timeout=30).stdout.split()
    return out[0] if out else None
