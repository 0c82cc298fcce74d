"""The install engine end to end: a catalog whose installers (the test program "tqtest /setup",
a small x86_64 Windows program that installs itself) are served by a local HTTP server; the engine makes a new bottle of a
real Wine prefix, downloads each installer, tests its checksum, runs it through the product's
`wine` tool and records the application, and its log names each step. An installer whose
checksum does not match never runs."""

import hashlib
import json
import os
import shutil

import pytest

from catalog_fixtures import LocalServer, catalog, profile
from tqengine import bottles
from tqengine.api import Engine, InstallTask
from tqengine.install import profiles

INSTALLER = os.environ.get("TQ_FIXTURE_INSTALLER", "")


@pytest.fixture
def served(engine_env, tmp_path, monkeypatch):
    if not INSTALLER or not os.path.isfile(INSTALLER):
        pytest.skip("the fixture installer was not built (mingw-w64 missing)")
    www = tmp_path / "www"
    www.mkdir()
    shutil.copy(INSTALLER, www / "tqsetup.exe")   # the test program, as an installer
    with open(INSTALLER, "rb") as f:
        good = hashlib.sha256(f.read()).hexdigest()
    shipped = tmp_path / "shipped"
    shipped.mkdir()
    monkeypatch.setattr(profiles, "bundle_profile_dirs", lambda: [str(shipped)])
    with LocalServer(www) as server:
        def write(doc):
            with open(shipped / "catalog.json", "w") as f:
                json.dump(doc, f)
            profiles.reload()
            return profiles.profiles_set().contentsDict
        yield server, good, write


def fixture_profile(appid, name, url, sha, deps=()):
    doc = profile(appid, name=name, deps=deps, url=url, sha256=sha)
    doc["installers"][""]["arguments"] = ["/setup", "/name", name]
    return doc


def prepared_task(contents, appid):
    task = InstallTask.initWithDelegate_showUntestedApps_(None, False)
    task.setProfile_forUser_(contents[appid], True)
    task.AutoFillSettings()
    task.wait()
    return task


def test_installs_with_dependencies_into_a_new_bottle(served, engine_env, tmp_path):
    server, good, write = served
    url = server.url("tqsetup.exe")
    contents = write(catalog([
        fixture_profile("com.example.fixture", "TQ Fixture", url, good, ["com.example.dep"]),
        fixture_profile("com.example.dep", "TQ Dep", url, good)]))
    task = prepared_task(contents, "com.example.fixture")
    assert task.canInstall() is True
    assert (task.GetCreateNewBottle(), task.bottlename) == (True, "TQ Fixture")

    log = str(tmp_path / "logs" / "Install-TQ Fixture.tqlog")
    engine = Engine.initWithInstallTask_logFile_channels_(task, log, None)
    labels = [s.label for s in engine.sortedTasks()]
    assert labels == ["Creating the bottle \u201cTQ Fixture\u201d", "Downloading TQ Dep",
                      "Installing TQ Dep", "Downloading TQ Fixture", "Installing TQ Fixture",
                      None]
    assert [s.createsBottle() for s in engine.sortedTasks()][0] is True
    # At first the bottle's creation and the downloads may run; no installer yet.
    assert [s.label for s in engine.sortedRunnable()] == [labels[0], labels[1], labels[3]]
    assert engine.run_all() is True
    assert engine.allDone() is True

    bottle = bottles.find("TQ Fixture")
    assert bottle is not None
    drive = bottle.system_drive
    for name in ("TQ Fixture", "TQ Dep"):
        assert os.path.isfile(os.path.join(drive, "Program Files", name, name + ".exe"))
        assert os.path.isfile(os.path.join(drive, "ProgramData", "Microsoft", "Windows",
                                           "Start Menu", "Programs", name, name + ".lnk"))
    assert set(bottle.meta["installed_packages"]) == {"com.example.fixture", "com.example.dep"}

    with open(log, encoding="utf-8") as f:
        text = f.read()
    for line in ("Step: Creating the bottle", "Step: Downloading TQ Dep",
                 "Step: Installing TQ Dep", "Step: Downloading TQ Fixture",
                 "Step: Installing TQ Fixture", "Checksum verified", "Install finished"):
        assert line in text, line
    assert text.index("Step done: Installing TQ Dep") < text.index("Step: Installing TQ Fixture")

    # Installed into the same bottle again, nothing more is needed than the application.
    task2 = InstallTask.initWithDelegate_showUntestedApps_(None, False)
    from tqengine.api import BottleWrapper
    wrapper = BottleWrapper.initWithName_("TQ Fixture")
    wrapper.loadInstalledApplications()
    wrapper.postLoadInstalledApplications()
    task2.addBottle_(wrapper)
    task2.setProfile_forUser_(contents["com.example.fixture"], True)
    task2.setBottlename_("TQ Fixture")
    task2.wait()
    assert task2.getDependencies() == []


def test_an_installer_that_does_not_match_its_checksum_never_runs(served, engine_env, tmp_path):
    server, good, write = served
    bad = "0" * 64
    contents = write(catalog([fixture_profile("com.example.fixture", "TQ Fixture",
                                              server.url("tqsetup.exe"), bad)]))
    task = prepared_task(contents, "com.example.fixture")
    log = str(tmp_path / "Install.tqlog")
    engine = Engine.initWithInstallTask_logFile_channels_(task, log, None)
    assert engine.run_all() is False
    download = engine.sortedTasks()[1]
    assert "does not match its checksum" in download.error
    install = engine.sortedTasks()[2]
    assert install.succeeded is False
    drive = bottles.find("TQ Fixture").system_drive
    assert not os.path.exists(os.path.join(drive, "Program Files", "TQ Fixture"))
    # The mismatching file is not kept among the installers.
    assert os.listdir(download.installers_dir) == []
    with open(log, encoding="utf-8") as f:
        text = f.read()
    assert "does not match its checksum" in text
    assert "Step failed: Installing TQ Fixture" in text


def test_a_failing_installer_is_reported_and_not_recorded(served, engine_env, tmp_path):
    server, good, write = served
    doc = fixture_profile("com.example.fixture", "TQ Fixture", server.url("tqsetup.exe"), good)
    doc["installers"][""]["arguments"] += ["/exit", "3"]
    contents = write(catalog([doc]))
    task = prepared_task(contents, "com.example.fixture")
    engine = Engine.initWithInstallTask_logFile_channels_(task, str(tmp_path / "i.tqlog"), None)
    assert engine.run_all() is False
    install = engine.sortedTasks()[2]
    assert "ended with status 3" in install.error
    assert "com.example.fixture" not in (bottles.find("TQ Fixture").meta
                                         .get("installed_packages") or {})
