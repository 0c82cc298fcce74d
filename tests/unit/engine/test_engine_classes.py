"""The engine classes over a bottle folder of stand-in prefixes (no Wine process needed): what the
application reads of bottles, the default bottle, copies and deletions and their failures, the
settings file, shortcuts made for the user, and the menu list written from them."""

import json
import os
import plistlib
import stat

import pytest

from conftest import make_prefix, snapshot
from tqengine import bottles
from tqengine.api import (BottleManagement, BottleQuery, BottleWrapper, TamarackConfig, TQMenu,
                          TQSetup, TQUtils)


def test_bottles_of_both_folders_and_their_keys(engine_env, fake_bottle, monkeypatch, tmp_path):
    managed = tmp_path / "managed"
    managed.mkdir()
    monkeypatch.setenv("TQ_MANAGED_BOTTLE_PATH", "%s:%s" % (managed, tmp_path / "missing"))
    fake_bottle("Mine")
    fake_bottle("Old", meta={"version": 0})
    fake_bottle("Published", folder=str(managed))
    make_prefix(os.path.join(engine_env["bottles"], ".hidden"))
    os.mkdir(os.path.join(engine_env["bottles"], "Not a bottle"))
    os.symlink(os.path.join(engine_env["bottles"], "Mine"),
               os.path.join(engine_env["bottles"], "Linked"))

    assert BottleQuery.bottles() == ["Mine", "Old", "Published"]
    mine = BottleWrapper.initWithName_("Mine")
    prefix = os.path.join(engine_env["bottles"], "Mine")
    assert (mine.name, mine.display_name, mine.wine_prefix) == ("Mine", "Mine", prefix)
    assert mine.system_drive == os.path.join(prefix, "drive_c")
    assert (mine.is_managed, mine.up_to_date, mine.can_run_commands) == (False, True, True)
    assert BottleWrapper.initWithName_("Old").up_to_date is False
    assert BottleWrapper.initWithName_("Published").is_managed is True
    assert BottleWrapper.initWithName_("Nothing") is None
    assert BottleWrapper.initWithName_("default") is None


def test_default_bottle(fake_bottle):
    fake_bottle("A")
    fake_bottle("B")
    assert BottleQuery.defaultBottle() is None
    BottleManagement.setBottle_isDefault_("B", True)
    assert BottleQuery.defaultBottle() == "B"
    assert BottleWrapper.initWithName_("B").is_default is True
    BottleManagement.setBottle_isDefault_("A", False)  # not the default: no change
    assert BottleQuery.defaultBottle() == "B"
    BottleManagement.setBottle_isDefault_("B", False)
    assert BottleQuery.defaultBottle() is None
    BottleManagement.setBottle_isDefault_("Missing", True)
    assert BottleQuery.defaultBottle() is None
    BottleManagement.setBottle_isDefault_("A", True)
    assert BottleManagement.deleteBottle_("A") == [True, ""]
    assert BottleQuery.defaultBottle() is None


def test_is_default_setter_reports_the_change(fake_bottle, monkeypatch):
    from tqengine import observers
    seen = []
    monkeypatch.setattr(observers, "sink", lambda *a: seen.append(a[1:]))
    fake_bottle("A")
    wrapper = BottleWrapper.initWithName_("A")
    wrapper.is_default = True
    assert wrapper.is_default is True
    assert seen == [("is_default", None, None, True, observers.SETTING, None),
                    ("is_default", False, True, False, observers.SETTING, None)]


def _rename(wrapper, new_name):
    """The three steps as the bottle list runs them; answers the worker's result."""
    wrapper.changeablename = new_name
    wrapper.preRename()
    result = wrapper.rename()
    wrapper.postRename_(result[0] if result else None)
    return result


def test_rename_moves_the_bottle_and_reports_the_new_name(engine_env, fake_bottle, monkeypatch):
    from tqengine import observers
    seen = []
    monkeypatch.setattr(observers, "sink",
                        lambda obj, key, old, new, prior, kind, indexes: prior or seen.append(
                            (key, old, new)))
    fake_bottle("Old")
    fake_bottle("Other")
    BottleManagement.setBottle_isDefault_("Old", True)
    wrapper = BottleWrapper.initWithName_("Old")
    assert wrapper.changeablename == "Old"
    assert _rename(wrapper, "Bottle 2") == [True, ""]
    prefix = os.path.join(engine_env["bottles"], "Bottle 2")
    assert (wrapper.name, wrapper.changeablename, wrapper.wine_prefix) == ("Bottle 2", "Bottle 2",
                                                                           prefix)
    assert sorted(BottleQuery.bottles()) == ["Bottle 2", "Other"]
    assert BottleQuery.defaultBottle() == "Bottle 2"
    assert ("changeablename", "Old", "Bottle 2") in seen
    assert ("name", "Old", "Bottle 2") in seen
    assert ("wine_prefix", os.path.join(engine_env["bottles"], "Old"), prefix) in seen


@pytest.mark.parametrize("new_name, reason", [
    ("other", "already exists"),
    ("a/b", "slash"),
    ("", "empty"),
    ("default", "reserved"),
])
def test_rename_refused_keeps_the_bottle_and_shows_its_name_again(engine_env, fake_bottle,
                                                                  new_name, reason):
    fake_bottle("Mine")
    fake_bottle("Other")
    wrapper = BottleWrapper.initWithName_("Mine")
    before = snapshot(engine_env["bottles"])
    ok, error = _rename(wrapper, new_name)
    assert ok is False and reason in error
    assert (wrapper.name, wrapper.changeablename) == ("Mine", "Mine")
    assert snapshot(engine_env["bottles"]) == before


def test_rename_of_a_published_bottle_is_refused(engine_env, fake_bottle, monkeypatch, tmp_path):
    managed = tmp_path / "managed"
    managed.mkdir()
    monkeypatch.setenv("TQ_MANAGED_BOTTLE_PATH", str(managed))
    fake_bottle("Shared", folder=str(managed))
    wrapper = BottleWrapper.initWithName_("Shared")
    ok, error = _rename(wrapper, "Mine")
    assert ok is False and "published" in error
    assert wrapper.changeablename == "Shared"


def test_copy_gets_its_own_tag_and_lists(engine_env, fake_bottle):
    prefix = fake_bottle("Source", meta={"description": "mine", "template": "win7"})
    os.makedirs(os.path.join(prefix, "desktopdata", "tqmenu"))
    with open(os.path.join(prefix, "wineserver"), "w") as f:
        f.write("wine-XYZ")
    assert BottleManagement.duplicateBottle_fromBottle_("Copy", "Source") == [True, ""]
    copy = os.path.join(engine_env["bottles"], "Copy")
    with open(os.path.join(copy, "tqbottle.json")) as f:
        meta = json.load(f)
    assert meta["tag"] not in ("", "Source_tag")
    assert (meta["template"], meta["description"], meta["state"]) == ("win7", "mine", "ready")
    assert os.readlink(os.path.join(copy, "dosdevices", "z:")) == "/"
    assert not os.path.exists(os.path.join(copy, "wineserver"))
    with open(os.path.join(copy, "desktopdata", "tqmenu", "tqmenu_macosx.plist"), "rb") as f:
        menu = plistlib.load(f)
    assert menu == {meta["tag"]: {"Description": "Copy", "Children": {"StartMenu/": {
        "Children": {}}}}}
    assert sorted(BottleQuery.bottles()) == ["Copy", "Source"]


@pytest.mark.parametrize("call, reason", [
    (lambda: BottleManagement.duplicateBottle_fromBottle_("SOURCE", "Source"), "already exists"),
    (lambda: BottleManagement.duplicateBottle_fromBottle_("../x", "Source"), "slash"),
    (lambda: BottleManagement.duplicateBottle_fromBottle_("New", "Nowhere"), "no bottle"),
    (lambda: BottleManagement.createBottle_fromTemplate_("New", "win98"), "no bottle template"),
    (lambda: BottleManagement.createBottle_fromTemplate_("Source", "winxp"), "already exists"),
    (lambda: BottleManagement.deleteBottle_("Nowhere"), "no bottle"),
    (lambda: BottleManagement.restoreBottle_fromArchive_("default", "/x.tqarchive"), "reserved"),
])
def test_failures_answer_the_reason_and_leave_bottles_alone(engine_env, fake_bottle, call,
                                                             reason):
    fake_bottle("Source")
    before = snapshot(engine_env["bottles"])
    ok, error = call()
    assert ok is False and reason in error
    assert snapshot(engine_env["bottles"]) == before


def test_failed_copy_leaves_no_partial_bottle(engine_env, fake_bottle, monkeypatch):
    import errno
    import shutil
    from tqengine import fileops
    fake_bottle("Source")
    calls = []
    real_copy = shutil.copy2

    def copy_until_full(src, dst, **kwargs):
        calls.append(src)
        if len(calls) == 3:
            raise OSError(errno.ENOSPC, "No space left on device", dst)
        return real_copy(src, dst, **kwargs)

    monkeypatch.setattr(fileops.shutil, "copy2", copy_until_full)
    before = snapshot(engine_env["bottles"])
    ok, error = BottleManagement.duplicateBottle_fromBottle_("Copy", "Source")
    assert ok is False and "No space left on device" in error
    assert snapshot(engine_env["bottles"]) == before


def test_delete_removes_read_only_folders(engine_env, fake_bottle):
    prefix = fake_bottle("Gone")
    locked = os.path.join(prefix, "drive_c", "locked")
    os.makedirs(os.path.join(locked, "inner"))
    os.chmod(os.path.join(locked, "inner"), stat.S_IRUSR | stat.S_IXUSR)
    os.chmod(locked, stat.S_IRUSR | stat.S_IXUSR)
    assert BottleManagement.deleteBottle_("Gone") == [True, ""]
    assert os.listdir(engine_env["bottles"]) == [".tq-lock"]
    assert BottleQuery.bottles() == []


def test_file_is_in_bottle(engine_env, fake_bottle, tmp_path):
    prefix = fake_bottle("A")
    wrapper = BottleWrapper.initWithName_("A")
    inside = os.path.join(prefix, "drive_c", "f.txt")
    open(inside, "w").close()
    os.symlink(inside, str(tmp_path / "link-in"))
    assert wrapper.fileIsInBottle_(inside) is True
    assert wrapper.fileIsInBottle_(str(tmp_path / "link-in")) is True
    # dosdevices/z: leads to "/": a path through it is not inside the bottle.
    assert wrapper.fileIsInBottle_(os.path.join(prefix, "dosdevices", "z:", "etc")) is False
    assert wrapper.fileIsInBottle_(prefix + "-other/x") is False
    assert wrapper.fileIsInBottle_("") is False


def test_config_settings_object_stays_current(engine_env):
    settings = TamarackConfig.tamarackConfigSettings()
    assert settings["ReportWineUsage"] == ""
    TamarackConfig.setReportWineUsage_("1")
    assert settings["ReportWineUsage"] == "1"
    TamarackConfig.setReportWineUsage_("0")
    assert TamarackConfig.tamarackConfigSettings()["ReportWineUsage"] == "0"
    with pytest.raises(KeyError):
        settings["NoSuchKey"]


def test_environment_of_the_tools(monkeypatch):
    monkeypatch.delenv("TQ_TEST_VALUE", raising=False)
    TQSetup.setEnvValue_forKey_("a b", "TQ_TEST_VALUE")
    assert os.environ["TQ_TEST_VALUE"] == "a b"
    TQSetup.unsetEnvValueForKey_("TQ_TEST_VALUE")
    assert "TQ_TEST_VALUE" not in os.environ


def test_utils_class():
    assert TQUtils.cmdLineToArgv_('"C:\\a b\\c.exe" -x') == ["C:\\a b\\c.exe", "-x"]
    assert TQUtils.dirname_("C:\\a b\\c.exe") == "C:\\a b"
    assert TQUtils.dirname_("c.exe") == ""


def test_shortcut_made_for_the_user_becomes_a_menu_entry(engine_env, fake_bottle):
    prefix = fake_bottle("A")
    tool = os.path.join(prefix, "drive_c", "Program Files", "Tool")
    os.makedirs(tool)
    open(os.path.join(tool, "tool.exe"), "wb").close()
    start_menu = TQMenu.localStartMenuPath()
    assert start_menu == "C:\\users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"
    result = TQMenu.createShortcutForBottle_command_name_folder_localDesktopPath_andStartMenuPath_(
        "A", '"C:\\Program Files\\Tool\\tool.exe" /open "x y.txt"', "My: Tool", start_menu,
        TQMenu.localDesktopPath(), start_menu)
    assert result == [True, ""]
    with open(os.path.join(prefix, "desktopdata", "tqmenu", "tqmenu_macosx.plist"), "rb") as f:
        menu = plistlib.load(f)
    entry = menu["A_tag"]["Children"]["StartMenu/"]["Children"]["My_ Tool"]
    assert entry["RawPath"] == "StartMenu/My_ Tool.lnk"
    assert entry["Target"] == "C:\\Program Files\\Tool\\tool.exe"
    assert entry["Arguments"] == '/open "x y.txt"'
    assert "--start 'StartMenu/My_ Tool.lnk'" in entry["Command"]

    missing = TQMenu.createShortcutForBottle_command_name_folder_localDesktopPath_andStartMenuPath_(
        "A", "C:\\nothing\\here.exe", "X", start_menu, "", start_menu)
    assert missing[0] is False and "No such file" in missing[1]
    outside = TQMenu.createShortcutForBottle_command_name_folder_localDesktopPath_andStartMenuPath_(
        "A", "C:\\Program Files\\Tool\\tool.exe", "X", "Z:\\tmp", "", start_menu)
    assert outside[0] is False


def test_menu_list_survives_damaged_and_odd_shortcuts(engine_env, fake_bottle):
    from tqengine import desktopdata, lnk
    prefix = fake_bottle("A")
    programs = os.path.join(prefix, "drive_c", "users", "tester", "AppData", "Roaming",
                            "Microsoft", "Windows", "Start Menu", "Programs")
    os.makedirs(os.path.join(programs, "Empty folder"))
    with open(os.path.join(programs, "broken.lnk"), "wb") as f:
        f.write(b"L\0\0\0garbage")
    with open(os.path.join(programs, "Odd\x01name.lnk"), "wb") as f:
        f.write(lnk.build("C:\\x.exe", description="bad\x02text"))
    desktopdata.update_bottle(bottles.require("A"))
    with open(desktopdata.menu_path(prefix), "rb") as f:
        menu = plistlib.load(f)
    children = menu["A_tag"]["Children"]["StartMenu/"]["Children"]["Programs/"]["Children"]
    assert list(children) == ["Odd\ufffdname"]
    assert children["Odd\ufffdname"]["Comment"] == "bad\ufffdtext"


def test_publishing_copies_into_the_managed_folder(engine_env, fake_bottle, monkeypatch, tmp_path):
    managed = tmp_path / "managed"
    monkeypatch.setenv("TQ_MANAGED_BOTTLE_PATH", str(managed))
    fake_bottle("Source")
    bottles.duplicate("Published", "Source", scope="managed")
    assert os.path.isfile(str(managed / "Published" / "tqbottle.json"))
    assert BottleWrapper.initWithName_("Published").is_managed is True
    assert sorted(BottleQuery.bottles()) == ["Published", "Source"]
    # A name taken in either folder is taken for both.
    ok, error = BottleManagement.duplicateBottle_fromBottle_("PUBLISHED", "Source")
    assert ok is False and "already exists" in error
    bottles.delete("Published", scope="managed")
    assert BottleQuery.bottles() == ["Source"]


@pytest.mark.parametrize("content, reason", [
    (b"[" * 200000, "nested too deeply"),
    (b'{"tag": ', "not valid JSON"),
    (b"[1, 2]", "does not hold a record"),
    (b"\xff\xfe{}", "not UTF-8"),
])
def test_unreadable_metadata_concerns_that_bottle_only(engine_env, fake_bottle, capsys, content,
                                                       reason):
    from tqengine import cli
    fake_bottle("Good")
    bad = fake_bottle("Bad")
    with open(os.path.join(bad, "tqbottle.json"), "wb") as f:
        f.write(content)
    # Listed (so that it can be deleted), and every other bottle works as before.
    assert sorted(BottleQuery.bottles()) == ["Bad", "Good"]
    assert BottleWrapper.initWithName_("Bad").can_run_commands is False
    assert BottleWrapper.initWithName_("Good").can_run_commands is True
    assert cli.main("tqbottle", ["--list"]) == 0
    assert capsys.readouterr().out.split() == ["Bad", "Good"]
    assert BottleManagement.duplicateBottle_fromBottle_("Good Copy", "Good") == [True, ""]
    # Using the bottle names it and the reason.
    ok, error = BottleManagement.duplicateBottle_fromBottle_("Bad Copy", "Bad")
    assert ok is False and "\u201cBad\u201d" in error and reason in error
    assert cli.main("tqstart", ["--bottle", "Bad", "notepad"]) == 1
    err = capsys.readouterr().err
    assert err.startswith("tqstart: The bottle \u201cBad\u201d cannot be used") and reason in err
    assert BottleManagement.deleteBottle_("Bad") == [True, ""]
    assert sorted(BottleQuery.bottles()) == ["Good", "Good Copy"]


def test_description_is_kept_until_written_and_written_keeping_other_keys(engine_env, fake_bottle,
                                                                          monkeypatch):
    from tqengine import observers
    seen = []
    monkeypatch.setattr(observers, "sink", lambda *a: seen.append(a[1:]))
    prefix = fake_bottle("A", meta={"description": "Old", "installed_packages":
                                    {"p": {"name": "Paint"}}})
    wrapper = BottleWrapper.initWithName_("A")
    assert wrapper.current_description == "Old"
    wrapper.current_description = "New"
    assert seen == [("current_description", None, None, True, observers.SETTING, None),
                    ("current_description", "Old", "New", False, observers.SETTING, None)]
    with open(os.path.join(prefix, "tqbottle.json")) as f:
        assert json.load(f)["description"] == "Old"
    # Another program changes the file meanwhile: its change survives the write.
    with open(os.path.join(prefix, "tqbottle.json")) as f:
        meta = json.load(f)
    meta["state"] = "ready"
    meta["installed_packages"]["q"] = {"name": "Solitaire"}
    with open(os.path.join(prefix, "tqbottle.json"), "w") as f:
        json.dump(meta, f)
    assert wrapper.writeDescription() is True
    with open(os.path.join(prefix, "tqbottle.json")) as f:
        stored = json.load(f)
    assert stored["description"] == "New"
    assert set(stored["installed_packages"]) == {"p", "q"}
    assert BottleWrapper.initWithName_("A").current_description == "New"
    wrapper.current_description = None
    assert wrapper.current_description == ""
    assert wrapper.writeDescription() is True
    assert BottleWrapper.initWithName_("A").current_description == ""


def test_description_not_written_over_unreadable_metadata(engine_env, fake_bottle, capsys,
                                                           monkeypatch):
    monkeypatch.setenv("TQ_LOG", "1")
    prefix = fake_bottle("A")
    wrapper = BottleWrapper.initWithName_("A")
    with open(os.path.join(prefix, "tqbottle.json"), "w") as f:
        f.write("{not json")
    wrapper.current_description = "Mine"
    assert wrapper.writeDescription() is False
    with open(os.path.join(prefix, "tqbottle.json")) as f:
        assert f.read() == "{not json"
    assert "writeDescription: A:" in capsys.readouterr().err
    assert wrapper.current_description == "Mine"  # the typed text is not lost
