"""The install task over a shipped catalog and stand-in bottles: the callbacks its delegate
gets and their order, the analysis of a target bottle (what is installed already, the user's
overrides), new-bottle naming and when an install may start."""

import pytest

from catalog_fixtures import catalog, profile
from tqengine import observers
from tqengine.api import BottleWrapper, InstallTask, TQSetup
from tqengine.install import constants

MAIN, DEP, OVR = (TQSetup.dependencyReason_(n) for n in ("MAIN", "DEPENDENCY", "OVERRIDE"))
EXCLUDE, INCLUDE = TQSetup.dependencyOverride_("EXCLUDE"), TQSetup.dependencyOverride_("INCLUDE")


def url(name):
    return "https://installers.invalid/%s.exe" % name


@pytest.fixture
def contents(shipped_catalog):
    doc = catalog([
        profile("com.example.main", name="Main App", deps=["com.example.a", "com.example.b"],
                url=url("main"), templates={"win7": "RECOMMENDED", "winxp": "INCOMPATIBLE"}),
        profile("com.example.a", deps=["com.example.c"], url=url("a")),
        profile("com.example.b", url=url("b")),
        profile("com.example.c", url=url("c")),
        profile("com.example.x", deps=["com.example.c"], url=url("x"), is_component=True),
        profile("com.example.needsmissing", deps=["com.example.nowhere"], url=url("n")),
        profile("com.example.virtual", deps=["com.example.b"], is_virtual=True),
    ])
    return shipped_catalog(doc).contentsDict


def loaded_bottle(fake_bottle, name, installed=None):
    fake_bottle(name, meta={"installed_packages": installed or {}})
    wrapper = BottleWrapper.initWithName_(name)
    wrapper.loadInstalledApplications()
    wrapper.postLoadInstalledApplications()
    return wrapper


def selectors(calls, delegate="D"):
    return [c[1] for c in calls if c[0] == delegate]


def test_callbacks_reach_the_delegate_in_order(contents, fake_bottle, delegate_calls):
    work = loaded_bottle(fake_bottle, "Work")
    task = InstallTask.initWithDelegate_showUntestedApps_(None, False)
    task.setDelegate_("D")
    assert task.addBottle_(work) is True and task.addBottle_(work) is False
    task.wait()
    task.setProfile_forUser_(contents["com.example.main"], True)
    task.wait()
    first = selectors(delegate_calls)
    assert first[0] == "categorizedBottle:"          # the bottle added before
    assert first[1:] == ["profileChanged"] + ["categorizedBottle:"] * 4 + ["categorizedAllBottles"]
    categorized = [c[2][0] for c in delegate_calls if c[1] == "categorizedBottle:"][1:]
    assert categorized[-1] is task.bottles["Work"]
    assert {t.name: t.getCategory() for t in task.templates.values()} == {
        "win7": constants.CATEGORY_RECOMMENDED, "winxp": constants.CATEGORY_INCOMPATIBLE,
        "win10": constants.CATEGORY_COMPATIBLE}

    del delegate_calls[:]
    task.createNewBottle_template_(None, "win7")
    task.wait()
    assert selectors(delegate_calls) == ["bottleCreateChanged", "bottleTemplateChanged",
                                         "bottleNewnameChanged", "bottleNameChanged",
                                         "analyzedBottle:"]
    assert delegate_calls[-1][2] == [task.templates["win7"]]
    assert task.target_bottle is task.templates["win7"]
    assert (task.newBottleName, task.bottlename, task.newBottleNameRequested) == \
        ("Main App", "Main App", False)

    # A typed name that another bottle has (letter case aside) is refused; the name stays.
    del delegate_calls[:]
    task.createNewBottle_template_("WORK", None)
    task.wait()
    assert "invalidNewBottleName" in selectors(delegate_calls)
    assert task.newBottleName == "Main App"
    for bad in ("a/b", ".hidden", ""):
        del delegate_calls[:]
        task.createNewBottle_template_(bad, None)
        task.wait()
        assert selectors(delegate_calls)[0] == "invalidNewBottleName", bad

    # A removed delegate hears nothing, even of work queued before.
    del delegate_calls[:]
    task.bottlename = "Work"
    task.setDelegate_(None)
    task.wait()
    assert delegate_calls == []
    assert task.target_bottle is task.bottles["Work"] and not task.GetCreateNewBottle()


def analyzed(task):
    task.wait()
    t = task.target_bottle
    assert t.analyzed
    return t.reasons, set(t.installers)


def test_analysis_leaves_out_what_the_bottle_has_and_follows_overrides(contents, fake_bottle):
    work = loaded_bottle(fake_bottle, "Work", {"com.example.a": {"name": "A"}})
    task = InstallTask.initWithDelegate_showUntestedApps_(None, False)
    task.addBottle_(work)
    task.setProfile_forUser_(contents["com.example.main"], True)
    task.setBottlename_("Work")
    reasons, installers = analyzed(task)
    # "a" is installed, so neither it nor its own dependency "c" is needed.
    assert reasons == {"com.example.main": [MAIN, None], "com.example.b": [DEP, "com.example.main"]}
    assert installers == {"com.example.main", "com.example.b"}
    assert task.getDependencies() == ["com.example.b"]

    # In a new bottle everything is needed, dependencies before what needs them.
    task.createNewBottle_template_(None, "win10")
    reasons, installers = analyzed(task)
    assert reasons["com.example.c"] == [DEP, "com.example.a"]
    order = task.getDependencies()
    assert set(order) == {"com.example.a", "com.example.b", "com.example.c"}
    assert order.index("com.example.c") < order.index("com.example.a")

    # Excluding "a" keeps it listed (to show it excluded) but drops it and what only it needs.
    task.addDependencyOverrides_ofType_(["com.example.a"], EXCLUDE)
    task.addDependencyOverrides_ofType_(["com.example.x"], INCLUDE)
    reasons, installers = analyzed(task)
    assert reasons["com.example.a"] == [DEP, "com.example.main"]
    assert reasons["com.example.x"] == [OVR, None]
    assert reasons["com.example.c"] == [DEP, "com.example.x"]
    assert installers == {"com.example.main", "com.example.b", "com.example.x", "com.example.c"}
    assert task.dependency_overrides == {"com.example.a": EXCLUDE, "com.example.x": INCLUDE}
    assert "com.example.x" not in task.SuggestedDependencyOverrides()

    task.removeDependencyOverrides_(["com.example.x"])
    reasons, _ = analyzed(task)
    assert "com.example.x" not in reasons
    assert "com.example.x" in task.SuggestedDependencyOverrides()
    task.ClearDependencyOverrides()
    _, installers = analyzed(task)
    assert "com.example.a" in installers


def test_can_install_follows_source_bottle_and_analysis(contents, fake_bottle, monkeypatch):
    work = loaded_bottle(fake_bottle, "Work")
    task = InstallTask.initWithDelegate_showUntestedApps_(None, False)
    task.addBottle_(work)
    notices = []
    monkeypatch.setattr(observers, "sink", lambda obj, key, old, new, prior, kind, indexes:
                        notices.append(new) if obj is task and key == "canInstall" else None)

    def can(announced=True):
        task.wait()
        # Every change of the task's own state that changed the answer was announced (the
        # bottle's own "canInstall" announces a bottle that can no longer take an install).
        if announced:
            assert (notices or [False])[-1] is task.canInstall()
        return task.canInstall()

    assert can() is False
    task.setProfile_forUser_(contents["com.example.main"], True)
    task.setBottlename_("Work")
    assert can() is False                                  # no installer source yet
    task.setInstallerDownload()
    assert task.installerDownloadSource == url("main")
    assert can() is True
    work.setMarkedForDeath_(True)
    assert can(announced=False) is False                                  # the bottle cannot take an install
    work.setMarkedForDeath_(False)
    task.clearInstallerSource()
    assert can() is False
    task.setInstallerSource_Requested_("/media/cdrom", True)
    assert can() is True
    task.setBottlename_("Nonexistent")
    assert can() is False and task.target_bottle is None

    task.setProfile_forUser_(contents["com.example.needsmissing"], True)
    task.createNewBottle_template_(None, None)
    assert can() is False                                  # a dependency has no installer
    assert task.target_bottle.missing == ["com.example.nowhere"]

    task.setProfile_forUser_(contents["com.example.virtual"], True)
    task.clearInstallerSource()
    assert task.virtual is True
    assert can() is True                                   # nothing of its own to install
    assert set(task.target_bottle.installers) == {"com.example.virtual", "com.example.b"}


def test_auto_fill_and_autorun(contents, fake_bottle):
    task = InstallTask.initWithDelegate_showUntestedApps_(None, True)
    task.setProfile_forUser_(contents["com.example.main"], False)
    task.AutoFillSettings()
    task.wait()
    assert task.installerDownloadSource == url("main")
    assert (task.GetCreateNewBottle(), task.GetNewBottleTemplate()) == (True, "win7")
    assert task.canInstall() is True
    assert task.installationNotes == "" and task.profileLanguages() == [""]
    assert task.GetSteamID() is None

    class Recipe(object):
        autorun = {"appid": "com.example.b", "bottle": "From Recipe", "template": "win10"}
        profiles = {}
    task.useAutorunFile_(Recipe())
    task.wait()
    assert task.profile is contents["com.example.b"]
    assert (task.bottlename, task.GetNewBottleTemplate(), task.newBottleNameRequested) == \
        ("From Recipe", "win10", True)


def test_the_task_queue_holds_no_thread_while_idle():
    import time
    from tqengine.install.serial import SerialQueue
    q = SerialQueue("test queue")
    q.IDLE_SECONDS = 0.2
    done = []
    q.post(done.append, 1)
    q.wait()
    deadline = time.monotonic() + 10
    while q._thread is not None and time.monotonic() < deadline:
        time.sleep(0.05)
    assert q._thread is None
    q.post(done.append, 2)
    q.wait()
    assert done == [1, 2]
