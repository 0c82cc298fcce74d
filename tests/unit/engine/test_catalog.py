"""The catalog as the application reads it: profile keys, category paths, the sources merged in
order, installer media on a volume, and the small helpers it asks the engine for."""

import os

import pytest

from catalog_fixtures import catalog, generated, new_key, profile, trust, write_recipe
from tqengine.api import CDDetector, Q9Profiles, TQUtils
from tqengine.install import constants, media, profiles


def test_profiles_carry_the_keys_the_wizard_reads(shipped_catalog):
    doc = catalog([
        profile("com.example.word", name="Word", category="office", rating=4,
                localized_names={"de": "Wort"}, details_url="https://example.invalid/word",
                installers={"": {"url": "https://dl.invalid/w.exe", "sha256": "a" * 64},
                            "de": {"url": "https://dl.invalid/w-de.exe", "sha256": "b" * 64,
                                   "file": "setup-de.exe", "arguments": ["/S"]}},
                download_page_urls={"": "https://example.invalid/get"},
                steam_id="1234", post_install_url="https://example.invalid/thanks",
                templates={"win10": "RECOMMENDED"}),
        profile("com.example.other", products=["OtherProduct"]),
        profile("com.example.sp", raw_category="Component/Service Pack", is_application=False),
    ], categories={"prod": {"name": "Productivity", "parent": None},
                   "office": {"name": "Office", "parent": "prod"}})
    contents = shipped_catalog(doc).contentsDict
    assert set(contents) == {"com.example.word", "com.example.other", "com.example.sp",
                             constants.UNKNOWN_APPID}
    word = contents["com.example.word"]
    assert (word["appid"], word.name, word.localized_names) == ("com.example.word", "Word",
                                                                 {"de": "Wort"})
    assert (word.is_ranked, word.is_application, word.is_component) == (True, True, False)
    assert word.is_for_current_product is True
    assert contents["com.example.other"].is_for_current_product is False
    app = word.app_profile
    assert (app.category, app.raw_category, app.is_supported, app.is_virtual) == \
        ("Productivity/Office", "Productivity/Office", True, False)
    assert app.download_urls == {"": "https://dl.invalid/w.exe",
                                 "de": "https://dl.invalid/w-de.exe"}
    assert (app.medal_rating, app.medal_date) == (4, "2026-01-02T03:04:05Z")
    assert word.installers["de"].file == "setup-de.exe"
    assert word.installers[""].file == "w.exe"
    assert word.installer_languages == ["", "de"]
    assert contents["com.example.sp"].app_profile.raw_category == "Component/Service Pack"
    unknown = contents[constants.UNKNOWN_APPID]
    assert (unknown.name, unknown.app_profile.category, unknown.is_for_current_product) == \
        ("Unlisted application", "", True)
    assert TQUtils.getLanguageValue_forLanguage_(app.download_page_urls, None) == \
        ["", "https://example.invalid/get"]


def test_sources_merge_in_order_and_a_bad_file_does_not_stop_the_others(
        shipped_catalog, engine_env, tmp_path):
    key = new_key()
    trust(key, os.path.join(engine_env["home"], ".config", "Tamarack"))
    shipped_catalog(catalog([profile("com.example.a", name="Shipped A"),
                             profile("com.example.b", name="Shipped B")]))
    feed = profiles.online_file_path()
    os.makedirs(os.path.dirname(feed))
    write_recipe(feed, catalog([profile("com.example.b", name="Feed B"),
                                profile("com.example.c", name="Feed C")]), key)
    os.makedirs(profiles.dropin_dir())
    write_recipe(os.path.join(profiles.dropin_dir(), "x.q9p"),
                 catalog([profile("com.example.c", name="Dropped C")]), key)
    with open(os.path.join(profiles.dropin_dir(), "broken.q9p"), "wb") as f:
        f.write(b"not a recipe")
    assert profiles.reload() is True
    names = {a: p.name for a, p in Q9Profiles.profilesSet().contentsDict.items()}
    assert names == {"com.example.a": "Shipped A", "com.example.b": "Feed B",
                     "com.example.c": "Dropped C", constants.UNKNOWN_APPID: "Unlisted application"}
    assert profiles.reload() is False                    # nothing changed
    # Once its key is no longer trusted, the feed and the drop-in are left out.
    os.unlink(os.path.join(engine_env["home"], ".config", "Tamarack", "trusted-recipe-keys"))
    assert profiles.reload() is True
    assert set(Q9Profiles.profilesSet().contentsDict) == {"com.example.a", "com.example.b",
                                                          constants.UNKNOWN_APPID}


def test_installer_media_on_a_volume(shipped_catalog, tmp_path):
    contents = shipped_catalog(catalog([
        profile("com.example.cd", rating=3,
                media=[{"files": ["DATA/App.cab"], "installer": "Setup/Install.exe",
                        "arguments": ["/quiet"]}]),
        profile("com.example.untested", rating=0, media=[{"files": ["data/app.cab"]}]),
        profile("com.example.elsewhere", media=[{"files": ["other.dat"]}]),
    ])).contentsDict
    volume = tmp_path / "CDROM"
    (volume / "data").mkdir(parents=True)
    (volume / "data" / "APP.CAB").write_bytes(b"x")
    (volume / "SETUP").mkdir()
    (volume / "SETUP" / "install.EXE").write_bytes(b"MZ")
    found = CDDetector.findMatchingProfilesForVolume_inProfiles_showUntested_(
        str(volume), Q9Profiles.profilesSet(), True)
    assert sorted(p.appid for p in found) == ["com.example.cd", "com.example.untested"]
    found = CDDetector.findMatchingProfilesForVolume_inProfiles_showUntested_(
        str(volume), Q9Profiles.profilesSet(), False)
    assert [p.appid for p in found] == ["com.example.cd"]
    assert media.installer_in(str(volume), contents["com.example.cd"]) == \
        (str(volume / "SETUP" / "install.EXE"), ["/quiet"])
    assert media.installer_in(str(volume / "data" / "APP.CAB"), None) == \
        (str(volume / "data" / "APP.CAB"), [])
    assert media.resolve(str(volume), "../CDROM/data") is None


@pytest.mark.parametrize("name,safe", [
    ("My App", "My App"),
    ("../../etc/passwd", "_.._etc_passwd"),
    ("a/b\\c:d", "a_b_c_d"),
    ("  .hidden  ", "hidden"),
    ("-rf", "rf"),
    ("tab\there\nnew", "tab_here_new"),
    ("", ""),
    (None, ""),
])
def test_sanitized_bottle_name(name, safe):
    assert TQUtils.sanitizedBottleName_(name) == safe


@pytest.mark.parametrize("value,language,env,answer", [
    ({"": "any", "de": "deutsch"}, "de", "C", ["de", "deutsch"]),
    ({"": "any", "de": "deutsch"}, None, "de_DE.UTF-8", ["de", "deutsch"]),
    ({"": "any", "de": "deutsch"}, None, "fr_FR.UTF-8", ["", "any"]),
    ({"en": "english", "fr": "french"}, None, "C", ["en", "english"]),
    ({"fr": "french"}, "xx", "C", ["fr", "french"]),
    ({}, None, "C", [None, None]),
    (None, None, "C", [None, None]),
])
def test_language_values_always_answer_two_elements(monkeypatch, value, language, env, answer):
    for var in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        monkeypatch.delenv(var, raising=False)
    monkeypatch.setenv("LANG", env)
    assert TQUtils.getLanguageValue_forLanguage_(value, language) == answer


def test_generated_catalogs_load(shipped_catalog):
    contents = shipped_catalog(generated(10)).contentsDict
    assert len(contents) == 11
    assert all(p.app_profile.category.count("/") == 1 for a, p in contents.items()
               if a != constants.UNKNOWN_APPID)
