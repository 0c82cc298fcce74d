"""A bottle's life through `tqbottle` on real Wine prefixes: create from the "winxp" template,
copy, archive, restore under a new name, delete; every step visible on disk and through
`BottleQuery`; failures answer their reason and leave the existing bottles alone."""

import json
import os
import re
import shutil
import subprocess
import time

from conftest import bottle_path, run


def names():
    from tqengine.api import BottleQuery
    return sorted(BottleQuery.bottles())


def meta(env, name):
    with open(os.path.join(bottle_path(env, name), "tqbottle.json")) as f:
        return json.load(f)


def state_of(env):
    """Names, tags and registry sizes of every bottle (what a failure must not change)."""
    result = {}
    for name in sorted(os.listdir(env["bottles"])):
        prefix = bottle_path(env, name)
        if os.path.isdir(prefix) and not name.startswith("."):
            result[name] = (meta(env, name)["tag"],
                            os.path.getsize(os.path.join(prefix, "system.reg")))
    return result


def test_create_copy_archive_restore_delete(engine_env, test_program):
    env = engine_env
    run("tqbottle", "--create", "--bottle", "Office", "--template", "winxp")
    office = bottle_path(env, "Office")
    assert os.path.isfile(os.path.join(office, "system.reg"))
    assert os.path.isdir(os.path.join(office, "drive_c", "windows", "system32"))
    assert os.readlink(os.path.join(office, "dosdevices", "c:")) == "../drive_c"
    with open(os.path.join(office, "system.reg"), encoding="utf-8", errors="replace") as f:
        assert '"ProductName"="Microsoft Windows XP"' in f.read()
    assert meta(env, "Office")["template"] == "winxp"
    # Wine's own menu writer stayed off: nothing landed in the desktop's menus.
    assert not os.path.exists(os.path.join(env["home"], ".local", "share", "applications",
                                           "wine"))
    assert names() == ["Office"]

    # The bottle runs Windows programs.
    shutil.copy(test_program, os.path.join(office, "drive_c", "tqtest.exe"))
    assert run("wine", "--bottle", "Office", "--", "C:\\tqtest.exe", "/exit", "7",
               check=False).returncode == 7

    run("tqbottle", "--copy", "Office", "--bottle", "Office Copy")
    assert names() == ["Office", "Office Copy"]
    assert meta(env, "Office Copy")["tag"] != meta(env, "Office")["tag"]
    assert os.path.isfile(os.path.join(bottle_path(env, "Office Copy"), "drive_c", "tqtest.exe"))

    archive = os.path.join(env["tmp"], "Office.tqarchive")
    run("tqbottle", "--archive", archive, "--bottle", "Office")
    assert os.path.getsize(archive) > 1024 * 1024
    assert not [n for n in os.listdir(env["tmp"]) if n.endswith(".partial")]

    run("tqbottle", "--restore", archive, "--bottle", "Restored")
    assert names() == ["Office", "Office Copy", "Restored"]
    restored = bottle_path(env, "Restored")
    assert os.readlink(os.path.join(restored, "dosdevices", "z:")) == "/"
    assert meta(env, "Restored")["template"] == "winxp"
    assert len({meta(env, n)["tag"] for n in names()}) == 3
    assert run("wine", "--bottle", "Restored", "--", "C:\\tqtest.exe", "/exit", "4",
               check=False).returncode == 4

    run("tqbottle", "--delete", "--bottle", "Office Copy")
    assert not os.path.exists(bottle_path(env, "Office Copy"))
    assert names() == ["Office", "Restored"]
    assert [n for n in os.listdir(env["bottles"]) if n.startswith(".tq-")] == [".tq-lock"]


def test_failures_answer_reasons_and_leave_bottles_untouched(engine_env):
    env = engine_env
    from tqengine.api import BottleManagement
    assert BottleManagement.createBottle_fromTemplate_("Games", "winxp") == [True, ""]
    before = state_of(env)
    bogus = os.path.join(env["tmp"], "bogus.tqarchive")
    with open(bogus, "wb") as f:
        f.write(b"no archive")
    failures = [
        (["--create", "--bottle", "GAMES"], "already exists"),
        (["--create", "--bottle", "New", "--template", "win31"], "no bottle template"),
        (["--copy", "Missing", "--bottle", "New"], "no bottle"),
        (["--restore", bogus, "--bottle", "New"], "not a bottle archive"),
        (["--restore", bogus, "--bottle", "../escape"], "slash"),
        (["--delete", "--bottle", "Missing"], "no bottle"),
        (["--archive", "/nonexistent/x.tqarchive", "--bottle", "Games"], "does not exist"),
    ]
    for args, reason in failures:
        result = run("tqbottle", *args, check=False)
        assert result.returncode == 1, args
        assert re.match(r"^tqbottle: .*%s" % re.escape(reason), result.err), (args, result.err)
        assert state_of(env) == before, args
    assert BottleManagement.duplicateBottle_fromBottle_("games", "Games")[0] is False
    assert state_of(env) == before
    assert names() == ["Games"]


def test_delete_of_a_running_bottle(engine_env, test_program):
    env = engine_env
    from tqengine import winerun
    run("tqbottle", "--create", "--bottle", "Busy")
    prefix = bottle_path(env, "Busy")
    shutil.copy(test_program, os.path.join(prefix, "drive_c", "tqtest.exe"))
    proc = subprocess.Popen([os.path.join(os.environ["TQ_ROOT"], "bin", "wine"), "--bottle",
                             "Busy", "--", "C:\\tqtest.exe", "/sleep"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while not winerun.server_running(prefix):
            assert time.monotonic() < deadline
            time.sleep(0.1)
        result = run("tqbottle", "--delete", "--bottle", "Busy", check=False)
        assert result.returncode == 1 and "in use" in result.err
        assert os.path.isdir(prefix)
        run("tqbottle", "--delete", "--bottle", "Busy", "--force")
        assert not os.path.exists(prefix)
        assert proc.wait(timeout=120) is not None
    finally:
        if proc.poll() is None:
            proc.kill()


def test_outdated_bottle_is_brought_up_to_date(engine_env):
    from tqengine.api import BottleWrapper
    run("tqbottle", "--create", "--bottle", "Old")
    data = meta(engine_env, "Old")
    data["version"] = 0
    with open(os.path.join(bottle_path(engine_env, "Old"), "tqbottle.json"), "w") as f:
        json.dump(data, f)
    wrapper = BottleWrapper.initWithName_("Old")
    assert wrapper.up_to_date is False
    run("wine", "--bottle", "Old", "--ux-app", "true")
    wrapper.refreshUpToDate()
    assert wrapper.up_to_date is True
    assert meta(engine_env, "Old")["tag"] == data["tag"]


def test_product_upgrade_tool_brings_outdated_bottles_up_to_date(engine_env):
    run("tqbottle", "--create", "--bottle", "Old")
    run("tqbottle", "--create", "--bottle", "Current")
    data = meta(engine_env, "Old")
    data["version"] = 0
    with open(os.path.join(bottle_path(engine_env, "Old"), "tqbottle.json"), "w") as f:
        json.dump(data, f)
    current = meta(engine_env, "Current")
    result = subprocess.run([os.path.join(os.environ["TQ_ROOT"], "lib", "tqupgrade"), "--productid",
                             "Tamarack", "--old-version", "14.0.0"], capture_output=True,
                            timeout=900, stdin=subprocess.DEVNULL)
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode("utf-8").splitlines() == ["Upgraded \u201cOld\u201d."]
    assert meta(engine_env, "Old")["version"] >= 1
    assert meta(engine_env, "Old")["tag"] == data["tag"]
    assert meta(engine_env, "Current") == current


def test_damaged_archive_and_unreadable_metadata(engine_env, test_program):
    env = engine_env
    run("tqbottle", "--create", "--bottle", "Office")
    shutil.copy(test_program, os.path.join(bottle_path(env, "Office"), "drive_c", "tqtest.exe"))
    archive = os.path.join(env["tmp"], "Office.tqarchive")
    run("tqbottle", "--archive", archive, "--bottle", "Office")

    # Bytes overwritten in the middle of the compressed stream: the restore fails whole.
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    middle = len(data) // 2
    data[middle:middle + 64] = b"\xaa" * 64
    damaged = os.path.join(env["tmp"], "Damaged.tqarchive")
    with open(damaged, "wb") as f:
        f.write(data)
    result = run("tqbottle", "--restore", damaged, "--bottle", "Damaged", check=False)
    assert result.returncode == 1
    assert result.err.startswith("tqbottle: Bottle archive damaged: ")
    assert names() == ["Office"]
    assert [n for n in os.listdir(env["bottles"]) if n.startswith(".tq-")] == [".tq-lock"]

    # A restored bottle whose metadata nests 200,000 deep concerns that bottle only.
    run("tqbottle", "--restore", archive, "--bottle", "Broken")
    with open(os.path.join(bottle_path(env, "Broken"), "tqbottle.json"), "w") as f:
        f.write("[" * 200000)
    listing = run("tqbottle", "--list")
    assert listing.out.split() == ["Broken", "Office"]
    assert "\u201cBroken\u201d cannot be used" in listing.err and "nested too deeply" in listing.err
    assert run("wine", "--bottle", "Office", "--", "C:\\tqtest.exe", "/exit", "5",
               check=False).returncode == 5
    result = run("wine", "--bottle", "Broken", "--", "C:\\tqtest.exe", "/exit", "5", check=False)
    assert result.returncode == 1 and "nested too deeply" in result.err
    assert "Traceback" not in result.err
    run("tqbottle", "--delete", "--bottle", "Broken")
    assert names() == ["Office"]
