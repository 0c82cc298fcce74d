"""Restoring bottle archives, which come from outside: crafted archives are refused with a clear
reason and change nothing, neither the bottle folder nor anything outside it."""

import io
import json
import os
import tarfile

import pytest

from conftest import snapshot
from tqengine.api import BottleManagement, BottleQuery


def _add(tf, name, kind="file", data=b"x", target=None, mode=0o644):
    info = tarfile.TarInfo(name)
    info.mode = mode
    if kind == "file":
        info.size = len(data)
        tf.addfile(info, io.BytesIO(data))
        return
    info.type = {"dir": tarfile.DIRTYPE, "sym": tarfile.SYMTYPE, "hard": tarfile.LNKTYPE,
                 "chr": tarfile.CHRTYPE, "blk": tarfile.BLKTYPE, "fifo": tarfile.FIFOTYPE}[kind]
    if kind == "dir":
        info.mode = 0o755
    if target is not None:
        info.linkname = target
    if kind in ("chr", "blk"):
        info.devmajor, info.devminor = 1, 3
    tf.addfile(info)


def _bottle_members(tf, top="B", meta=None):
    _add(tf, top, "dir")
    _add(tf, top + "/system.reg", data=b"WINE REGISTRY Version 2\n")
    _add(tf, top + "/user.reg", data=b"WINE REGISTRY Version 2\n")
    _add(tf, top + "/drive_c", "dir")
    _add(tf, top + "/drive_c/readme.txt", data=b"hello")
    _add(tf, top + "/tqbottle.json", data=json.dumps(meta or {
        "tag": "archived_tag", "template": "win7", "version": 1, "state": "ready",
        "description": "from the archive", "installed_packages": {"x": {"name": "X"}},
        "evil": "/etc/passwd"}).encode())


def _archive(path, extra, top="B", bottle=True):
    with tarfile.open(path, "w:gz") as tf:
        if bottle:
            _bottle_members(tf, top)
        for member in extra:
            _add(tf, *member[:2], **member[2] if len(member) > 2 else {})
    return path


@pytest.fixture
def world(engine_env):
    outside = os.path.join(engine_env["tmp"], "outside")
    os.mkdir(outside)
    return dict(engine_env, outside=outside)


def _outside_rel(world, name=""):
    """A relative path from the staging folder (inside the bottle folder) to `outside`."""
    return os.path.join("..", "..", "..", "outside", name)


BAD_ARCHIVES = [
    ("absolute member", lambda w: [(os.path.join(w["outside"], "pwned"), "file")], "absolute"),
    ("dot-dot member", lambda w: [("B/../../outside/pwned", "file")], "outside the bottle"),
    ("member outside the top folder", lambda w: [("Other/pwned", "file")], "not inside"),
    ("absolute link", lambda w: [("B/drive_c/l", "sym", {"target": w["outside"]})],
     "points out of the bottle"),
    ("escaping relative link", lambda w: [("B/drive_c/l", "sym",
                                           {"target": "../../../outside"})],
     "points out of the bottle"),
    ("write through a link", lambda w: [("B/drive_c/l", "sym", {"target": "."}),
                                        ("B/drive_c/l/pwned", "file")], "through a link"),
    ("link chain that leads out", lambda w: [
        ("B/drive_c/a", "dir"), ("B/drive_c/a/b", "dir"),
        ("B/drive_c/a/b/up", "sym", {"target": "../.."}),
        ("B/drive_c/t", "sym", {"target": "a/b/up/../.."})], "points out of the bottle"),
    ("hard link to an outside file", lambda w: [("B/h", "hard", {"target": "/etc/passwd"})],
     "absolute"),
    ("hard link to a later name", lambda w: [("B/h", "hard", {"target": "B/not-yet"})],
     "hard link"),
    ("character device", lambda w: [("B/dev", "chr")], "device file"),
    ("block device", lambda w: [("B/disk", "blk")], "device file"),
    ("pipe", lambda w: [("B/fifo", "fifo")], "pipe"),
]


@pytest.mark.parametrize("label, members, reason", BAD_ARCHIVES,
                         ids=[case[0] for case in BAD_ARCHIVES])
def test_crafted_archive_is_refused_and_changes_nothing(world, fake_bottle, label, members,
                                                        reason):
    fake_bottle("Existing")
    before = snapshot(world["bottles"])
    archive = _archive(os.path.join(world["tmp"], "bad.tqarchive"), members(world))
    ok, error = BottleManagement.restoreBottle_fromArchive_("Restored", archive)
    assert ok is False
    assert reason in error
    assert snapshot(world["bottles"]) == before
    assert os.listdir(world["outside"]) == []
    assert BottleQuery.bottles() == ["Existing"]


@pytest.mark.parametrize("content, reason", [
    (b"this is not an archive at all", "not a bottle archive"),
    (None, "damaged"),
    (b"", "not a bottle archive"),
])
def test_unreadable_archives_are_refused(world, content, reason):
    path = os.path.join(world["tmp"], "broken.tqarchive")
    if content is None:
        good = _archive(os.path.join(world["tmp"], "good.tqarchive"),
                        [("B/drive_c/big", "file", {"data": os.urandom(200000)})])
        with open(good, "rb") as f:
            data = f.read()
        content = data[:len(data) // 2]
    with open(path, "wb") as f:
        f.write(content)
    before = snapshot(world["bottles"])
    ok, error = BottleManagement.restoreBottle_fromArchive_("Restored", path)
    assert ok is False and reason in error
    assert snapshot(world["bottles"]) == before


def test_archive_without_a_bottle_is_refused(world):
    path = _archive(os.path.join(world["tmp"], "x.tqarchive"),
                    [("B", "dir"), ("B/notes.txt", "file")], bottle=False)
    ok, error = BottleManagement.restoreBottle_fromArchive_("Restored", path)
    assert (ok, "does not contain a bottle" in error) == (False, True)
    assert BottleQuery.bottles() == []


def test_safe_archive_restores_with_links_kept_inside(world):
    path = _archive(os.path.join(world["tmp"], "good.tqarchive"), [
        ("B/drive_c/link", "sym", {"target": "readme.txt"}),
        ("B/drive_c/same", "hard", {"target": "B/drive_c/readme.txt"}),
        ("B/dosdevices", "dir"),
        ("B/dosdevices/c:", "sym", {"target": "../drive_c"}),
        ("B/wineserver", "file", {"data": b"wine-elsewhere"}),
        ("B/drive_c/ro", "file", {"data": b"r", "mode": 0o4755}),
    ])
    ok, error = BottleManagement.restoreBottle_fromArchive_("Restored", path)
    assert (ok, error) == (True, "")
    prefix = os.path.join(world["bottles"], "Restored")
    assert os.readlink(os.path.join(prefix, "drive_c", "link")) == "readme.txt"
    with open(os.path.join(prefix, "drive_c", "same"), "rb") as f:
        assert f.read() == b"hello"
    assert os.readlink(os.path.join(prefix, "dosdevices", "z:")) == "/"
    # Host files of another machine are dropped; set-id bits never survive.
    assert not os.path.exists(os.path.join(prefix, "wineserver"))
    assert os.stat(os.path.join(prefix, "drive_c", "ro")).st_mode & 0o7000 == 0
    with open(os.path.join(prefix, "tqbottle.json")) as f:
        meta = json.load(f)
    assert meta["tag"] != "archived_tag"
    assert meta["template"] == "win7" and meta["description"] == "from the archive"
    assert "evil" not in meta
    assert BottleQuery.bottles() == ["Restored"]


def test_own_archive_leaves_out_host_links_and_restores(world, fake_bottle):
    prefix = fake_bottle("Source")
    os.symlink(world["home"], os.path.join(prefix, "drive_c", "users", "tester", "Documents"))
    os.symlink("../windows", os.path.join(prefix, "drive_c", "users", "win"))
    with open(os.path.join(prefix, "wineserver"), "w") as f:
        f.write("wine-abc")
    archive = os.path.join(world["tmp"], "Source.tqarchive")
    assert BottleManagement.archiveBottle_toPath_("Source", archive) == [True, ""]
    with tarfile.open(archive) as tf:
        names = tf.getnames()
    assert "Source/drive_c/users/win" in names
    assert not [n for n in names if "dosdevices" in n or "Documents" in n
                or n.endswith("wineserver")]
    assert BottleManagement.restoreBottle_fromArchive_("Copy", archive) == [True, ""]
    assert sorted(BottleQuery.bottles()) == ["Copy", "Source"]


def test_restore_under_a_taken_name_fails_before_reading(world, fake_bottle):
    fake_bottle("Taken")
    before = snapshot(world["bottles"])
    ok, error = BottleManagement.restoreBottle_fromArchive_("taken", "/nonexistent.tqarchive")
    assert ok is False and "already exists" in error
    assert snapshot(world["bottles"]) == before


def test_archive_to_a_missing_folder_fails(world, fake_bottle):
    fake_bottle("Source")
    ok, error = BottleManagement.archiveBottle_toPath_("Source", "/nonexistent/dir/x.tqarchive")
    assert ok is False and "does not exist" in error


def _damage_middle(data):
    """The archive with 64 bytes in the middle of its compressed stream overwritten."""
    data = bytearray(data)
    middle = len(data) // 2
    data[middle:middle + 64] = b"\xaa" * 64
    return bytes(data)


def _padded_past_end(data):
    """A plain tar archive whose zero blocks at the end are followed by stray data."""
    return data + b"stray" * 200


DAMAGED = [
    # Compressible files: the damage shows as bad data or a broken entry header midway.
    ("compressible", lambda i: (b"file %d " % i) * 3000, "w:gz", _damage_middle),
    # Incompressible files: gzip stores them, so only the checksum at the end sees the damage.
    ("stored", lambda i: os.urandom(20000), "w:gz", _damage_middle),
    ("xz", lambda i: (b"file %d " % i) * 3000, "w:xz", _damage_middle),
    ("data after the end", lambda i: b"x", "w", _padded_past_end),
]


@pytest.mark.parametrize("label, content, mode, damage", DAMAGED, ids=[c[0] for c in DAMAGED])
def test_damaged_archive_fails_whole_and_leaves_no_bottle(world, fake_bottle, label, content,
                                                          mode, damage):
    fake_bottle("Existing")
    good = os.path.join(world["tmp"], "good.tqarchive")
    with tarfile.open(good, mode) as tf:
        _bottle_members(tf)
        for i in range(40):
            _add(tf, "B/drive_c/f%02d" % i, data=content(i))
    with open(good, "rb") as f:
        data = f.read()
    bad = os.path.join(world["tmp"], "bad.tqarchive")
    with open(bad, "wb") as f:
        f.write(damage(data))
    before = snapshot(world["bottles"])
    ok, error = BottleManagement.restoreBottle_fromArchive_("Restored", bad)
    assert ok is False
    assert "archive damaged" in error and "Nothing was restored" in error
    assert snapshot(world["bottles"]) == before
    assert BottleQuery.bottles() == ["Existing"]
    # The undamaged archive restores.
    assert BottleManagement.restoreBottle_fromArchive_("Restored", good) == [True, ""]


def test_restore_bounds_how_far_an_archive_expands(world, monkeypatch):
    from tqengine import archive as archive_mod
    # 256 MB of zeros compress to a quarter megabyte: refused before anything is written.
    path = os.path.join(world["tmp"], "bomb.tqarchive")
    with tarfile.open(path, "w:gz") as tf:
        _bottle_members(tf)
        info = tarfile.TarInfo("B/drive_c/zeros")
        info.size = 256 << 20
        with open("/dev/zero", "rb") as zeros:
            tf.addfile(info, zeros)
    before = snapshot(world["bottles"])
    ok, error = BottleManagement.restoreBottle_fromArchive_("Bomb", path)
    assert ok is False and "times its size" in error
    assert snapshot(world["bottles"]) == before

    # Many hard links to one file take far more space than the archive's data says.
    links = os.path.join(world["tmp"], "links.tqarchive")
    with tarfile.open(links, "w:gz") as tf:
        _bottle_members(tf)
        _add(tf, "B/drive_c/big", data=os.urandom(1 << 20))
        for i in range(100):
            _add(tf, "B/drive_c/link%d" % i, "hard", target="B/drive_c/big")
    monkeypatch.setattr(archive_mod, "MIN_EXPANSION_BYTES", 32 << 20)
    ok, error = BottleManagement.restoreBottle_fromArchive_("Links", links)
    assert ok is False and "times its size" in error
    assert snapshot(world["bottles"]) == before

    # The free space on the disk bounds it too: with a reserve larger than any disk's free space
    # (other tests fill and free the same disk meanwhile, so a reserve taken from a reading of the
    # free space would race with them), even a small archive is refused.
    monkeypatch.setattr(archive_mod, "MIN_FREE_BYTES", 1 << 60)
    small = _archive(os.path.join(world["tmp"], "small.tqarchive"),
                     [("B/drive_c/two-megabytes", "file", {"data": os.urandom(2 << 20)})])
    ok, error = BottleManagement.restoreBottle_fromArchive_("Small", small)
    assert ok is False and "not enough free disk space" in error
    assert snapshot(world["bottles"]) == before


def test_messages_name_the_users_files_not_the_staging_folder(world, fake_bottle):
    fake_bottle("Source")
    folder = os.path.join(world["tmp"], "a folder")
    os.mkdir(folder)
    ok, error = BottleManagement.archiveBottle_toPath_("Source", folder)
    assert ok is False
    assert error.startswith(folder + " is a folder") and "Source.tqarchive" in error
    assert os.listdir(world["tmp"]) and not [n for n in os.listdir(world["tmp"])
                                             if n.endswith(".partial")]
    ok, error = BottleManagement.restoreBottle_fromArchive_("New", folder)
    assert (ok, error) == (False, folder + " is a folder, not a bottle archive.")

    long_name = "B/drive_c/" + "n" * 300
    path = _archive(os.path.join(world["tmp"], "long.tqarchive"), [(long_name, "file")])
    ok, error = BottleManagement.restoreBottle_fromArchive_("New", path)
    assert ok is False and "name too long" in error
    assert ".tq-new-" not in error and len(error) < 200
    assert BottleQuery.bottles() == ["Source"]


def test_deeply_nested_metadata_in_an_archive_is_refused(world):
    path = os.path.join(world["tmp"], "deep.tqarchive")
    with tarfile.open(path, "w:gz") as tf:
        _bottle_members(tf)
        _add(tf, "B/tqbottle.json", data=b"[" * 200000)
    ok, error = BottleManagement.restoreBottle_fromArchive_("Deep", path)
    assert ok is False and "nested too deeply" in error
    assert BottleQuery.bottles() == []
    assert [n for n in os.listdir(world["bottles"]) if n != ".tq-lock"] == []
