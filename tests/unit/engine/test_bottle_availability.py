"""What a bottle can do now, as the main window's commands read it (stand-in prefixes, no Wine
process): busy while archived, deleted or renamed (with a change notice each time that changes),
active unless it is quitting or marked, the rename, publish and install conditions, force quit
only while a wineserver serves the bottle; the registry file of the web-browser reset; and the
signal state Wine starts with when the engine runs on a thread that blocks signals."""

import os
import signal
import threading

import pytest

from tqengine import observers, weblinks, winerun
from tqengine.api import BottleQuery, BottleWrapper


@pytest.fixture
def busy_notices(monkeypatch):
    seen = []
    monkeypatch.setattr(observers, "sink",
                        lambda obj, key, old, new, prior, kind, indexes:
                        seen.append((old, new)) if key == "is_busy" and not prior and old != new
                        else None)
    return seen


def test_busy_follows_overrides_deletion_and_rename(fake_bottle, busy_notices):
    fake_bottle("A")
    b = BottleWrapper.initWithName_("A")
    assert (b.is_busy, b.is_active, b.can_rename, b.can_edit, b.canInstall()) == \
        (False, True, True, True, True)
    b.addStatusOverride_("ARCHIVING")
    b.addStatusOverride_("ARCHIVING")
    assert b.is_busy and not b.can_rename and not b.can_edit
    b.removeStatusOverride_("ARCHIVING")
    assert b.is_busy
    b.removeStatusOverride_("ARCHIVING")
    assert not b.is_busy
    b.setMarkedForDeath_(True)
    assert b.is_busy and not b.is_active and not b.canInstall()
    b.setMarkedForDeath_(False)
    b.changeablename = "B"
    b.preRename()
    assert b.is_busy
    b.postRename_(False)
    assert not b.is_busy
    # Each change of the answer is told (the nested override changes nothing).
    assert busy_notices == [(False, True), (True, False), (False, True), (True, False),
                            (False, True), (True, False)]


def test_quitting_is_not_active(fake_bottle):
    fake_bottle("A")
    b = BottleWrapper.initWithName_("A")
    b.preQuit()
    assert not b.is_active
    b.postQuit_(True)
    assert b.is_active
    b.preForceQuit()
    assert not b.is_active
    b.cancelShutdown()
    assert b.is_active


# kind -> can_edit, canInstall, is_active (a published prefix here is the tester's own).
@pytest.mark.parametrize("kind,edit,install,active", [
    ("published", False, True, True),
    ("unreadable", False, False, False),
    ("read-only folder", True, True, True),
    ("not ready", False, False, False)])
def test_bottles_that_cannot_be_renamed_or_used(engine_env, fake_bottle, monkeypatch, tmp_path,
                                                kind, edit, install, active):
    if kind == "published":
        managed = tmp_path / "managed"
        managed.mkdir()
        monkeypatch.setenv("TQ_MANAGED_BOTTLE_PATH", str(managed))
        fake_bottle("A", folder=str(managed))
    elif kind == "unreadable":
        path = fake_bottle("A")
        with open(os.path.join(path, "tqbottle.json"), "w") as f:
            f.write("{not json")
    elif kind == "read-only folder":
        if os.geteuid() == 0:
            pytest.skip("the superuser writes into read-only folders")
        fake_bottle("A")
        os.chmod(engine_env["bottles"], 0o555)
    else:
        fake_bottle("A", meta={"state": "building"})
    try:
        b = BottleWrapper.initWithName_("A")
        assert not b.can_rename
        assert (b.can_edit, b.canInstall(), b.is_active) == (edit, install, active)
    finally:
        os.chmod(engine_env["bottles"], 0o755)


def test_force_quit_only_while_a_server_runs(fake_bottle, monkeypatch):
    fake_bottle("A")
    b = BottleWrapper.initWithName_("A")
    running = []
    monkeypatch.setattr(winerun, "server_running", lambda prefix: bool(running))
    assert not b.can_force_quit
    running.append(True)
    assert b.can_force_quit


def test_web_browser_reset(fake_bottle, monkeypatch):
    text = weblinks.registry_text()
    assert text.startswith("REGEDIT4\r\n")
    text.encode("ascii")
    for scheme in ("http", "https", "ftp"):
        assert "[-HKEY_CURRENT_USER\\Software\\Classes\\%s]" % scheme in text
        assert ("[HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\shell\\open\\command]\r\n"
                '@="\\"C:\\\\windows\\\\system32\\\\winebrowser.exe\\" -nohome"' % scheme) in text
    assert '"Browsers"="xdg-open"' in text

    path = fake_bottle("A")
    runs = []

    def run_wine(prefix, args, timeout=None, **kw):
        reg = os.path.join(path, "drive_c", "windows", "temp", args[-1].split("\\")[-1])
        with open(reg, encoding="ascii", newline="") as f:
            runs.append((prefix, args[:2], f.read()))
        return winerun.Completed(status[0], b"", b"")

    status = [0]
    monkeypatch.setattr(winerun, "run_wine", run_wine)
    assert BottleQuery.setNativeBrowserForBottle_("A") == [True, ""]
    assert runs == [(path, ["regedit", "/S"], text)]
    # The file goes once Wine read it, also when Wine failed.
    status[0] = 1
    ok, error = BottleQuery.setNativeBrowserForBottle_("A")
    assert not ok and "A" in error
    assert os.listdir(os.path.join(path, "drive_c", "windows", "temp")) == []
    assert BottleQuery.setNativeBrowserForBottle_("nope")[0] is False


def test_wine_starts_with_default_signals_from_a_thread_that_blocks_them(engine_env, monkeypatch):
    # Inside Tamarack the engine runs on threads that block the termination signals; Wine must
    # not inherit that mask, or it could never be ended with SIGTERM. grep stands in for the
    # loader (a shell would clear its mask itself and hide the fault).
    monkeypatch.setenv("TQ_WINE_LOADER", "/bin/grep")
    prefix = os.path.join(engine_env["tmp"], "prefix")
    os.makedirs(prefix)
    seen = {}

    def blocked_thread():
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
        done = winerun.run_wine(prefix, ["-E", "^SigBlk", "/proc/self/status"])
        seen["out"] = done.stdout.decode()

    t = threading.Thread(target=blocked_thread)
    t.start()
    t.join(60)
    assert seen["out"].split() == ["SigBlk:", "0000000000000000"]
