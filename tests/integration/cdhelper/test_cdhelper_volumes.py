"""The CD helper with the real Tamarack on a session bus of the test's own, following a mount table
of the test's own (TQ_MOUNTINFO_PATH): volumes appear by adding lines to it. A signed catalog
names one program by the files of its disc.

- "AutoLaunch" 1 (open at once): a disc the catalog identifies goes straight to Tamarack's
  install wizard; a disc with only a "setup.exe" (no program identified) is offered with the
  helper's window, whose "Install" hands it to Tamarack;
- "Remember my choice" with "Ignore" stores "AutoLaunch" 2, and later discs are left alone;
- a volume that is gone before it is read, and a mount of no installer, offer nothing;
- a disc that several programs of the catalog match is offered with the helper's window even
  with "AutoLaunch" 1; with "AutoUpdateTrellises" on, each installer disc updates the recipes
  from the "TrlURL" feed, and none does once discs are ignored ("AutoLaunch" 2).
Screenshots in TQ_ARTIFACT_DIR."""
import os
import plistlib
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from http_fixture import FixtureServer  # noqa: E402
from tamarack_harness import product_root, stop_tamarack, wait_for  # noqa: E402

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR") or os.path.join(
    os.environ.get("TQ_BUILD_DIR", HERE), "test-artefacts", "cdhelper")
HELPER = "com.pelbrook.TamarackCDHelper"
ROOT_LINE = "1 0 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"


def write_catalog(world):
    script = """
import os, sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import catalog_fixtures as f
from tqengine.install import profiles, signatures
key = f.new_key()
f.trust(key, os.path.dirname(signatures.key_files()[-1]))
doc = f.catalog([f.profile("com.example.disc", name="Disc Program",
                           media=[{"files": ["disc.tag"], "installer": "setup.exe"}])]
                + [f.profile("com.example.multi%s" % n, name="Multi Program %s" % n,
                             media=[{"files": ["multi.tag"], "installer": "setup.exe"}]) for n in "AB"])
os.makedirs(profiles.dropin_dir(), exist_ok=True)
f.write_recipe(os.path.join(profiles.dropin_dir(), "cd-tests.trl"), doc, key)
"""
    subprocess.run([sys.executable, "-c", script, os.path.join(product_root(), "lib", "python"),
                    os.path.join(HERE, "..", "..")], env=world.env, check=True, timeout=120)


class MountTable:
    def __init__(self, path):
        self.path = path
        self.lines = [ROOT_LINE]
        self.next_id = 100
        self._write()

    def _write(self):
        with open(self.path + ".new", "w") as f:
            f.writelines(self.lines)
        os.replace(self.path + ".new", self.path)

    def mount(self, folder):
        self.lines.append("%d 1 11:%d / %s ro,relatime - iso9660 /dev/sr%d ro\n"
                          % (self.next_id, self.next_id, folder, self.next_id))
        self.next_id += 1
        self._write()


def disc(world, name, *files):
    folder = os.path.join(world.tmp, "media", name)
    os.makedirs(folder)
    for f in files:
        with open(os.path.join(folder, f), "wb") as out:
            out.write(b"MZ" if f.endswith(".exe") else b"x")
    return folder


def helper_windows(world):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Tamarack CD Helper"],
                          env=world.env, capture_output=True, text=True, timeout=10).stdout.split()


def click(world, wid, x, y):
    """Raises the window and clicks at (x, y) in it; negative values count from the right and
    bottom edges. (Clicks, unlike keys, do not depend on which window holds the keyboard.)"""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=world.env,
                              capture_output=True, text=True, timeout=10).stdout
    size = dict(l.split("=", 1) for l in geometry.split() if "=" in l)
    width, height = int(size.get("WIDTH", 0)), int(size.get("HEIGHT", 0))
    x = width + x if x < 0 else x
    y = height + y if y < 0 else y
    subprocess.run(["xdotool", "windowraise", wid], env=world.env, timeout=10)
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"],
                   env=world.env, timeout=10)


# Places in the helper's window, from its bottom right: the Install and Ignore buttons; from its
# bottom left, the "Remember my choice" check box.
INSTALL = (-50, -23)
IGNORE = (-136, -23)
REMEMBER = (19, -50)


def shot(world, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name + ".png")
    time.sleep(0.8)
    subprocess.run(["import", "-window", "root", path], env=world.env, timeout=60, check=True)
    return path


def helper_defaults(world):
    path = os.path.join(world.env["XDG_CONFIG_HOME"], "Tamarack", "com.pelbrook.Tamarack.plist")
    with open(path, "rb") as f:
        return plistlib.load(f)


def test_discs_are_opened_offered_or_ignored(world):
    write_catalog(world)
    table = MountTable(os.path.join(world.tmp, "mountinfo"))
    blocks = os.path.join(world.tmp, "block")
    os.makedirs(blocks)
    world.env["TQ_MOUNTINFO_PATH"] = table.path
    world.env["TQ_BLOCK_DEVICE_FOLDER"] = blocks
    # Open identified discs at once (Tamarack stores itself as the application to use).
    world.set_default("AutoLaunch", 1)
    app = world.start_tamarack()
    try:
        assert wait_for(lambda: helper_owner_exe(world), 60), app.log()

        # A folder that is gone before the helper reads it, and a disc without an installer:
        # nothing offered.
        table.mount(os.path.join(world.tmp, "media", "GONE"))
        table.mount(disc(world, "PHOTOS", "photo.jpg"))

        # A disc with a set-up program the catalog does not know: the helper asks.
        unknown = disc(world, "UNKNOWN", "SETUP.EXE")
        table.mount(unknown)
        assert wait_for(lambda: helper_windows(world), 60), app.log()
        shot(world, "cdhelper-offer")
        # Install; again while the window is still up (other windows may come over it).
        handed = lambda: "auto-play of the installer %s" % unknown in app.log()  # noqa: E731
        for _ in range(5):
            wins = helper_windows(world)
            if handed() or not wins:
                break
            click(world, wins[0], *INSTALL)
            wait_for(handed, 5)
        assert wait_for(handed, 60), app.log()
        assert "PHOTOS" not in app.log() and "GONE" not in app.log()
        assert wait_for(lambda: not helper_windows(world), 30)

        # A disc the catalog knows: straight to the wizard.
        known = disc(world, "KNOWN", "disc.tag", "setup.exe")
        table.mount(known)
        assert wait_for(lambda: "auto-play of the installer %s" % known in app.log(), 90), app.log()

        # Remember the choice and ignore: every later disc is left alone. (The wizard may come
        # over the window between two clicks: a check box click lost so is tried on another
        # disc.)
        for attempt in range(4):
            other = disc(world, "OTHER%d" % attempt, "setup.exe")
            table.mount(other)
            assert wait_for(lambda: helper_windows(world), 60), app.log()
            click(world, helper_windows(world)[0], *REMEMBER)
            for _ in range(5):
                wins = helper_windows(world)
                if not wins:
                    break
                click(world, wins[0], *IGNORE)
                wait_for(lambda: not helper_windows(world), 5)
            if wait_for(lambda: helper_defaults(world).get("AutoLaunch") == 2, 5):
                break
        assert wait_for(lambda: helper_defaults(world).get("AutoLaunch") == 2, 30), helper_defaults(world)
        time.sleep(2)
        assert "auto-play of the installer %s" % other not in app.log()
        later = disc(world, "LATER", "disc.tag", "setup.exe")
        table.mount(later)
        time.sleep(3)
        assert not helper_windows(world)
        assert "auto-play of the installer %s" % later not in app.log()
    finally:
        stop_tamarack(app)
        quit_helpers(world)


def helper_owner_exe(world):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", HELPER],
                         env=world.env, capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        return None
    pid = out.stdout.strip("()\n ,").split()[-1]
    try:
        return os.readlink("/proc/%s/exe" % pid)
    except OSError:
        return None


def quit_helpers(world):
    subprocess.run(["gdbus", "call", "--session", "--dest", HELPER, "--object-path",
                    "/com/pelbrook/TamarackCDHelper", "--method",
                    "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}"],
                   env=world.env, capture_output=True, timeout=30)
    wait_for(lambda: helper_owner_exe(world) is None, 30)


def test_a_disc_of_several_programs_is_offered_and_discs_update_the_recipes(world):
    write_catalog(world)
    served = os.path.join(world.tmp, "served")
    os.makedirs(served)
    subprocess.run([sys.executable, os.path.join(HERE, "..", "installwizard", "wizard_catalog.py"),
                    os.path.join(product_root(), "lib", "python"), os.path.join(HERE, "..", ".."), "feed",
                    os.path.join(served, "feed.trl.gz")], env=world.env, check=True, timeout=120)
    table = MountTable(os.path.join(world.tmp, "mountinfo"))
    blocks = os.path.join(world.tmp, "block")
    os.makedirs(blocks)
    world.env["TQ_MOUNTINFO_PATH"] = table.path
    world.env["TQ_BLOCK_DEVICE_FOLDER"] = blocks
    with FixtureServer(served) as server:
        feed = lambda: [r for r in server.requests() if r.startswith("GET /files/feed.trl.gz ")]  # noqa: E731
        world.set_default("AutoLaunch", 1)
        world.set_default("AutoUpdateTrellises", True)
        world.set_default("TrlURL", server.url("/files/feed.trl.gz"))
        app = world.start_tamarack()
        try:
            assert wait_for(lambda: helper_owner_exe(world), 60), app.log()
            # Two programs match the disc: not opened at once, but offered; the recipes are
            # updated.
            multi = disc(world, "MULTI", "multi.tag", "setup.exe")
            table.mount(multi)
            assert wait_for(lambda: helper_windows(world), 90), app.log()
            shot(world, "cdhelper-several-programs")
            assert wait_for(lambda: len(feed()) == 1, 90), server.requests()
            time.sleep(2)
            assert "auto-play of the installer %s" % multi not in app.log()
            for _ in range(5):
                wins = helper_windows(world)
                if not wins:
                    break
                click(world, wins[0], *IGNORE)
                wait_for(lambda: not helper_windows(world), 5)
            assert wait_for(lambda: not helper_windows(world), 30)
            assert helper_defaults(world).get("AutoLaunch") == 1, "nothing remembered"

            # Discs ignored: nothing offered, the recipes left alone. (Asked again for the disc
            # after it, the helper has handled this one once it asks: one more update only.)
            world.set_default("AutoLaunch", 2)
            table.mount(disc(world, "MULTI2", "multi.tag", "setup.exe"))
            time.sleep(2)
            assert not helper_windows(world)
            world.set_default("AutoLaunch", 0)
            table.mount(disc(world, "MULTI3", "multi.tag", "setup.exe"))
            assert wait_for(lambda: helper_windows(world), 90), app.log()
            assert wait_for(lambda: len(feed()) >= 2, 90), server.requests()
            time.sleep(2)
            assert len(feed()) == 2, server.requests()
        finally:
            stop_tamarack(app)
            quit_helpers(world)
