"""Writes bottle archives that must not restore into the folder given first: entries that climb
out of the bottle, an absolute entry, links that point out of it (one written through), a
device, a truncated archive and bytes that are no archive at all. The folder given second is the
place the climbing entries and the links aim at; a restore must leave it empty."""

import gzip
import io
import os
import sys
import tarfile

out, outside = sys.argv[1], os.path.abspath(sys.argv[2])
os.makedirs(out, exist_ok=True)


def entry(tf, name, kind=tarfile.REGTYPE, data=b"", link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = 0o755 if kind == tarfile.DIRTYPE else 0o644
    info.linkname = link
    if kind == tarfile.CHRTYPE:
        info.devmajor, info.devminor = 1, 3
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    tf.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def archive(name, hostile):
    """A small bottle (system.reg, drive_c) followed by the hostile entries."""
    path = os.path.join(out, name + ".tqarchive")
    with tarfile.open(path, "w:gz") as tf:
        entry(tf, "Evil", tarfile.DIRTYPE)
        entry(tf, "Evil/system.reg", data=b"WINE REGISTRY Version 2\n")
        entry(tf, "Evil/drive_c", tarfile.DIRTYPE)
        for args in hostile:
            entry(tf, *args[:1], **args[1])
    return path


archive("climbs-out", [("Evil/../../outside/pwned.txt", {"data": b"pwned"})])
archive("absolute", [(os.path.join(outside, "pwned.txt"), {"data": b"pwned"})])
archive("writes-through-a-link", [
    ("Evil/drive_c/out", {"kind": tarfile.SYMTYPE, "link": outside}),
    ("Evil/drive_c/out/pwned.txt", {"data": b"pwned"})])
archive("links-out", [("Evil/drive_c/escape", {"kind": tarfile.SYMTYPE, "link": "../../../../.."})])
archive("device", [("Evil/drive_c/null", {"kind": tarfile.CHRTYPE})])

# A whole archive with a megabyte of incompressible data, cut in half.
whole = archive("whole", [("Evil/drive_c/data.bin", {"data": os.urandom(1 << 20)})])
with open(whole, "rb") as f:
    data = f.read()
with open(os.path.join(out, "truncated.tqarchive"), "wb") as f:
    f.write(data[:len(data) // 2])
os.remove(whole)
with open(os.path.join(out, "not-an-archive.tqarchive"), "wb") as f:
    f.write(gzip.compress(b"")[:4] + os.urandom(4096))
