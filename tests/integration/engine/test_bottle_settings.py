"""A real bottle's Wine settings changed through `BottleWrapper`: CSMT, high resolution and the
X11 driver are written into the bottle's registry and read back by the load steps; the deletion
mark and the status overrides ("ARCHIVING") are seen through the bottle's keys."""

import pytest

from conftest import run


@pytest.fixture
def bottle(engine_env):
    run("tqbottle", "--create", "--bottle", "Settings")
    from tqengine.api import BottleWrapper
    return BottleWrapper.initWithName_("Settings")


def read_back(name, load, post, key):
    """What a fresh wrapper's load steps find in the registry."""
    from tqengine.api import BottleWrapper
    fresh = BottleWrapper.initWithName_(name)
    load(fresh)()
    post(fresh)()
    return getattr(fresh, key)


SETTINGS = [
    # key, enable, disable, load, post, value after enable
    ("is_csmt_disabled", "enableCSMT", "disableCSMT", "loadIsCSMTDisabled", "postLoadIsCSMTDisabled", False),
    ("is_high_resolution", "enableHighResolution", "disableHighResolution", "loadIsHighResolution",
     "postLoadIsHighResolution", True),
    ("is_x11_driver", "enableX11Driver", "disableX11Driver", "loadIsX11Driver", "postLoadIsX11Driver", True),
]


@pytest.mark.parametrize("key,enable,disable,load,post,enabled", SETTINGS, ids=[s[0] for s in SETTINGS])
def test_setting_changes_reach_the_registry(bottle, key, enable, disable, load, post, enabled):
    for method, expected in ((disable, not enabled), (enable, enabled), (disable, not enabled)):
        getattr(bottle, method)()
        getattr(bottle, post)()
        assert getattr(bottle, key) is expected, method
        assert getattr(bottle, key + "_ready") is True
        assert read_back("Settings", lambda b: getattr(b, load), lambda b: getattr(b, post), key) is expected


def test_mark_and_status_overrides(bottle):
    from tqengine.api import TQSetup
    archiving = TQSetup.bottleStatus_("ARCHIVING")
    assert archiving == "ARCHIVING" and TQSetup.bottleStatus_("nonsense") is None
    assert bottle.status == "Ready" and bottle.is_busy is False
    bottle.addStatusOverride_(archiving)
    bottle.addStatusOverride_(archiving)
    bottle.removeStatusOverride_(archiving)
    assert bottle.status == "ARCHIVING" and bottle.is_busy is True
    bottle.removeStatusOverride_(archiving)
    bottle.removeStatusOverride_(archiving)  # one too many changes nothing
    assert bottle.status == "Ready" and bottle.is_busy is False
    assert bottle.marked_for_death is False
    bottle.setMarkedForDeath_(True)
    assert bottle.marked_for_death is True
    bottle.setMarkedForDeath_(False)
    assert bottle.marked_for_death is False
