"""Recipe files with real signatures (keys made by the test): what is trusted and dropped in,
what is refused, revoked recipes, the recipe feed from a local HTTP server, and bad input of
every kind: a clear refusal, nothing written outside the engine's folders, the catalog kept."""

import functools
import gzip
import io
import json
import os
import tarfile

import pytest

from catalog_fixtures import (LocalServer, catalog, data_bytes, new_key, profile, recipe_bytes,
                              trust, write_recipe)
from conftest import snapshot
from tqengine.api import Q9Profiles, TamarackConfig
from tqengine.install import constants, container, profiles

URL = "https://installers.invalid/setup.exe"


@pytest.fixture
def keys(engine_env):
    trusted, stranger = new_key(), new_key()
    trust(trusted, os.path.join(engine_env["home"], ".config", "Tamarack"))
    return trusted, stranger


def app(appid="com.example.app", **kw):
    return profile(appid, url=URL, **kw)


def drop(path):
    data, sig = Q9Profiles.prepareSingleUseQ9PFile_(path)
    assert data is not None and sig is not None
    return Q9Profiles.dropinQ9PFile_withSig_(data, sig)


def contents():
    return Q9Profiles.profilesSet().contentsDict


def test_signed_recipe_is_trusted_dropped_in_and_autoruns(keys, tmp_path):
    trusted, _ = keys
    assert list(contents()) == [constants.UNKNOWN_APPID]
    doc = catalog([app(category="office", name="Writer")],
                  categories={"prod": {"name": "Productivity", "parent": None},
                              "office": {"name": "Office", "parent": "prod"}},
                  autorun={"appid": "com.example.app"})
    path = write_recipe(tmp_path / "writer.trl", doc, trusted, compress=False)
    assert Q9Profiles.tasteQ9PFile_(path) is True
    data, sig = Q9Profiles.prepareSingleUseQ9PFile_(path)
    assert oct(os.stat(data).st_mode & 0o777) == "0o600"
    recipe = Q9Profiles.dropinQ9PFile_withSig_(data, sig)
    assert (recipe.malware_appid, recipe.useful_for_current_product) == (None, True)
    assert recipe.autorun == {"appid": "com.example.app"}
    assert not os.path.exists(data)                       # single use
    assert not os.path.exists(os.path.dirname(os.path.dirname(data)))   # no folder left behind
    profile_ = contents()["com.example.app"]
    assert profile_.app_profile.category == "Productivity/Office"
    assert (profile_.name, profile_.is_for_current_product) == ("Writer", True)
    assert profile_.app_profile.download_urls == {"": URL}
    # Kept in the drop-in folder, it is part of the catalog after a fresh start too.
    profiles.forget()
    assert "com.example.app" in contents()


def test_unknown_key_altered_byte_and_other_products_are_refused(keys, tmp_path, engine_env):
    trusted, stranger = keys
    doc = catalog([app()])
    by_stranger = write_recipe(tmp_path / "stranger.trl", doc, stranger)
    data = data_bytes(doc)
    altered = bytearray(data)
    altered[data.index(b"example")] ^= 0x01
    tampered = tmp_path / "tampered.trl"
    tampered.write_bytes(container.pack(bytes(altered), recipe_bytes_sig(data, trusted)))
    for path in (by_stranger, str(tampered)):
        assert Q9Profiles.tasteQ9PFile_(path) is False
        recipe = drop(path)
        assert recipe.useful_for_current_product is False and recipe.error
    assert list(contents()) == [constants.UNKNOWN_APPID]
    assert not os.path.exists(profiles.dropin_dir())

    other = write_recipe(tmp_path / "other.trl", catalog([app()], products=["OtherProduct"]),
                         trusted)
    recipe = drop(other)
    assert (recipe.malware_appid, recipe.useful_for_current_product) == (None, False)
    assert "com.example.app" not in contents()


def recipe_bytes_sig(data, key):
    from tqengine.install import signatures
    return signatures.sign(data, key)


def test_feed_update_and_revocation(keys, tmp_path):
    trusted, stranger = keys
    www = tmp_path / "www"
    www.mkdir()
    feed = www / "online.trl.gz"
    dropped = write_recipe(tmp_path / "bad.trl", catalog([app("com.example.bad")]), trusted)
    assert drop(dropped).useful_for_current_product is True
    with LocalServer(www) as server:
        url = server.url("online.trl.gz")
        assert Q9Profiles.updateOnlineProfilesFromURL_(url) is False     # nothing there
        feed.write_bytes(recipe_bytes(catalog([app("com.example.feed")],
                                              revoked=["com.example.bad"]), trusted))
        assert Q9Profiles.updateOnlineProfilesFromURL_(url) is True
        assert set(contents()) == {"com.example.feed", constants.UNKNOWN_APPID}
        assert os.path.isfile(Q9Profiles.getOnlineFilePath())
        assert Q9Profiles.updateOnlineProfilesFromURL_(url) is False     # unchanged
        # A revoked recipe opened again is reported, not dropped in.
        recipe = drop(dropped)
        assert recipe.malware_appid == "com.example.bad"
        assert recipe.useful_for_current_product is False
        # A feed signed by another key is refused; the kept feed stays.
        kept = open(Q9Profiles.getOnlineFilePath(), "rb").read()
        feed.write_bytes(recipe_bytes(catalog([app("com.example.evil")]), stranger))
        assert Q9Profiles.updateOnlineProfilesFromURL_(url) is False
        assert open(Q9Profiles.getOnlineFilePath(), "rb").read() == kept
        assert "com.example.evil" not in contents()


@functools.lru_cache(maxsize=None)
def gzip_bomb():
    """80 MB of zeros in about 80 KB: more than the engine expands."""
    return gzip.compress(b"\0" * (80 * 1024 * 1024), compresslevel=1)


def tar_of(members):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:") as tar:
        for name, payload in members:
            info = tarfile.TarInfo(name)
            info.size = len(payload)
            tar.addfile(info, io.BytesIO(payload))
    return buf.getvalue()


def bad_documents():
    """(case, recipe data) pairs that must be refused."""
    good = app()
    cases = [
        ("truncated JSON", data_bytes(catalog([good]))[:-20]),
        ("not a table", b"[1, 2, 3]"),
        ("unknown format", json.dumps({"format": 99, "profiles": []}).encode()),
    ]
    docs = [
        ("../ in an appid", catalog([app("../../etc/passwd")])),
        ("/ in an appid", catalog([app("com.example/evil")])),
        ("newline after an appid", catalog([app("com.example.a\n")])),
        ("../ in an installer file", catalog([profile("com.example.a", url=URL,
                                                      installers={"": {"url": URL,
                                                                       "sha256": "a" * 64,
                                                                       "file": "../../x.exe"}})])),
        ("/ in a media path", catalog([app(media=[{"files": ["/etc/passwd"]}])])),
        ("../ in a media path", catalog([app(media=[{"files": ["a/../../b"]}])])),
        ("/ in a category name", catalog([app(category="c")],
                                         categories={"c": {"name": "A/B", "parent": None}})),
        ("category cycle", catalog([app(category="a")],
                                   categories={"a": {"name": "A", "parent": "b"},
                                               "b": {"name": "B", "parent": "a"}})),
        ("category parent unknown", catalog([app(category="a")],
                                            categories={"a": {"name": "A", "parent": "z"}})),
        ("rating above 5", catalog([app(rating=6)])),
        ("rating below -1", catalog([app(rating=-2)])),
        ("rating not a number", catalog([app(medal_rating="5")])),
        ("dependency cycle", catalog([app("com.example.a", deps=["com.example.b"]),
                                      app("com.example.b", deps=["com.example.c"]),
                                      app("com.example.c", deps=["com.example.a"])])),
        ("depends on itself", catalog([app("com.example.a", deps=["com.example.a"])])),
        ("bad checksum", catalog([profile("com.example.a", url=URL, sha256="xyz")])),
        ("file URL", catalog([profile("com.example.a", url="file:///etc/passwd")])),
        ("duplicate appid", catalog([app(), app()])),
    ]
    return cases + [(name, data_bytes(doc)) for name, doc in docs]


@pytest.mark.parametrize("case,data", bad_documents(), ids=[c[0] for c in bad_documents()])
def test_bad_recipe_data_is_refused_and_the_catalog_kept(keys, tmp_path, engine_env, case, data):
    trusted, _ = keys
    before_drop = write_recipe(tmp_path / "good.trl", catalog([app("com.example.kept")]), trusted)
    assert drop(before_drop).useful_for_current_product is True
    before = dict(contents())
    home = snapshot(engine_env["home"])
    path = write_recipe(tmp_path / "bad.trl", None, trusted, data=data)
    recipe = drop(path)
    assert recipe.useful_for_current_product is False
    assert recipe.error, case
    assert contents() == before
    assert snapshot(engine_env["home"]) == home


def test_bad_files_are_refused(keys, tmp_path, engine_env):
    trusted, _ = keys
    good = catalog([app()])
    signed = recipe_bytes(good, trusted, compress=False)
    data = data_bytes(good)
    sig = recipe_bytes_sig(data, trusted)
    # 100 MB of data: the catalog with white space after it (still one JSON value).
    huge = data + b" " * (100 * 1024 * 1024)
    files = {
        "truncated gzip": gzip.compress(signed)[:-100],
        "gzip bomb": gzip_bomb(),
        "100 MB catalog": gzip.compress(tar_of([("recipe.json", huge),
                                                ("recipe.sig", sig)]), compresslevel=1),
        "not a recipe": b"hello",
        "no signature": tar_of([("recipe.json", data)]),
        "path in the archive": tar_of([("../recipe.json", data), ("recipe.sig", sig)]),
        "extra member": tar_of([("recipe.json", data), ("recipe.sig", sig), ("run.sh", b"x")]),
        "damaged signature": tar_of([("recipe.json", data), ("recipe.sig", b"{not json")]),
    }
    home = snapshot(engine_env["home"])
    for case, payload in files.items():
        path = tmp_path / ("%s.trl" % case.replace(" ", "_"))
        path.write_bytes(payload)
        assert Q9Profiles.tasteQ9PFile_(str(path)) is False, case
        prepared = Q9Profiles.prepareSingleUseQ9PFile_(str(path))
        if prepared != [None, None]:
            assert drop(str(path)).useful_for_current_product is False, case
    # A file larger than the cap is refused before it is read whole.
    big = tmp_path / "big.trl.gz"
    with open(big, "wb") as f:
        f.truncate(100 * 1024 * 1024)
    assert Q9Profiles.prepareSingleUseQ9PFile_(str(big)) == [None, None]
    assert list(contents()) == [constants.UNKNOWN_APPID]
    assert snapshot(engine_env["home"]) == home


def test_a_bad_feed_keeps_the_previous_one(keys, tmp_path):
    trusted, _ = keys
    www = tmp_path / "www"
    www.mkdir()
    feed = www / "online.trl.gz"
    feed.write_bytes(recipe_bytes(catalog([app("com.example.feed")]), trusted))
    # Without an address given or set, nothing is fetched.
    assert Q9Profiles.updateOnlineProfilesFromURL_(None) is False
    with LocalServer(www) as server:
        url = server.url("online.trl.gz")
        TamarackConfig.tamarackConfigSettings().set("TrlURL", url)
        assert Q9Profiles.updateOnlineProfilesFromURL_(None) is True
        kept = open(Q9Profiles.getOnlineFilePath(), "rb").read()
        for payload in (gzip_bomb(), b"garbage",
                        recipe_bytes(catalog([app(rating=9)]), trusted)):
            feed.write_bytes(payload)
            assert Q9Profiles.updateOnlineProfilesFromURL_(url) is False
            assert open(Q9Profiles.getOnlineFilePath(), "rb").read() == kept
            assert "com.example.feed" in contents()
        assert os.listdir(os.path.dirname(Q9Profiles.getOnlineFilePath())) == ["online.trl.gz"]
    assert Q9Profiles.updateOnlineProfilesFromURL_("file:///etc/passwd") is False
