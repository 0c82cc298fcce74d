"""Recipe files on disk: a tar archive, gzip-compressed or not, holding exactly the data file
"recipe.json" and its signature "recipe.sig". The feed (".trl.gz") is always compressed;
".trl" and ".q9p" files may be either. Sizes are capped before and after decompression, so a
large or highly compressed file is refused without being expanded."""

import gzip
import io
import os
import tarfile
import zlib

DATA_MEMBER = "recipe.json"
SIGNATURE_MEMBER = "recipe.sig"
MAX_FILE_BYTES = 32 * 1024 * 1024        # a recipe file or feed as stored
MAX_EXPANDED_BYTES = 64 * 1024 * 1024    # the same after decompression
MAX_DATA_BYTES = 48 * 1024 * 1024        # the JSON data inside


class ContainerError(Exception):
    pass


def _read_capped(path, cap):
    try:
        with open(path, "rb") as f:
            data = f.read(cap + 1)
    except OSError as e:
        raise ContainerError("Cannot read %s: %s" % (path, e.strerror or e))
    if len(data) > cap:
        raise ContainerError("The file %s is larger than %d MB." % (os.path.basename(path),
                                                                   cap // (1024 * 1024)))
    return data


def gunzip_capped(data, cap=MAX_EXPANDED_BYTES):
    """The decompressed bytes of gzip `data`, refusing more than `cap` bytes of output."""
    out = io.BytesIO()
    d = zlib.decompressobj(16 + zlib.MAX_WBITS)
    try:
        chunk = d.decompress(data, cap + 1 - out.tell())
        out.write(chunk)
        while d.unconsumed_tail and out.tell() <= cap:
            out.write(d.decompress(d.unconsumed_tail, cap + 1 - out.tell()))
    except zlib.error as e:
        raise ContainerError("The file is not valid gzip data (%s)." % e)
    if out.tell() > cap:
        raise ContainerError("The file expands to more than %d MB." % (cap // (1024 * 1024)))
    if not d.eof:
        raise ContainerError("The compressed file is truncated.")
    return out.getvalue()


def read_members(path):
    """(data bytes, signature bytes) of a recipe file; raises ContainerError."""
    return members_of(_read_capped(path, MAX_FILE_BYTES))


def members_of(raw):
    """(data bytes, signature bytes) of a recipe file's bytes; raises ContainerError."""
    if len(raw) > MAX_FILE_BYTES:
        raise ContainerError("The file is larger than %d MB." % (MAX_FILE_BYTES // (1024 * 1024)))
    if raw[:2] == b"\x1f\x8b":
        raw = gunzip_capped(raw)
    members = {}
    try:
        with tarfile.open(fileobj=io.BytesIO(raw), mode="r:") as tar:
            for info in tar:
                if info.name not in (DATA_MEMBER, SIGNATURE_MEMBER) or not info.isreg():
                    raise ContainerError("The recipe file holds an unexpected entry \u201c%s\u201d."
                                         % info.name)
                if info.name in members:
                    raise ContainerError("The recipe file holds \u201c%s\u201d twice." % info.name)
                if info.size > MAX_DATA_BYTES:
                    raise ContainerError("The recipe data is too large.")
                members[info.name] = tar.extractfile(info).read()
    except (tarfile.TarError, EOFError) as e:
        raise ContainerError("The recipe file is damaged (%s)." % e)
    if DATA_MEMBER not in members or SIGNATURE_MEMBER not in members:
        raise ContainerError("The recipe file lacks its data or its signature.")
    return members[DATA_MEMBER], members[SIGNATURE_MEMBER]


def pack(data, signature, compress=True):
    """The bytes of a recipe file holding `data` and `signature`."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:", format=tarfile.PAX_FORMAT) as tar:
        for name, payload in ((DATA_MEMBER, data), (SIGNATURE_MEMBER, signature)):
            info = tarfile.TarInfo(name)
            info.size = len(payload)
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(payload))
    out = buf.getvalue()
    return gzip.compress(out, mtime=0) if compress else out
