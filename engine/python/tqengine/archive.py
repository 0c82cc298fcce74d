"""Bottle archives (".tqarchive"): a gzip-compressed tar of the bottle under one top folder.

Writing leaves out what belongs to one machine: the drive links in "dosdevices", links that point
out of the bottle, and sockets, pipes and devices. Restoring treats the archive as untrusted:
every entry is checked before anything is written, entries are written only below the new
bottle's staging folder, and an entry that would land outside it, a link that points out of it,
a hard link to something that is not a file of the archive, or a device or pipe ends the restore
with an error (the staging folder is then removed, so nothing changes).
"""

import bz2
import errno
import gzip
import lzma
import os
import posixpath
import shutil
import stat
import tarfile
import zlib

from . import bottles, fileops, leftovers

COMPRESS_LEVEL = 1
# A restore stops when the disk would be left with less free space than this.
MIN_FREE_BYTES = 256 * 1024 * 1024
CHUNK = 1024 * 1024
# How far an archive may expand: this many times its own size, but always this many bytes (the
# tar headers of a small archive alone compress far better than any real bottle does).
MAX_EXPANSION_RATIO = 100
MIN_EXPANSION_BYTES = 64 * 1024 * 1024
# Entry names are shown shortened to this many characters in messages.
SHOWN_NAME_LENGTH = 80


class ArchiveError(bottles.BottleError):
    pass


def _link_stays_inside(root, path):
    """True when the link at `path` resolves (lexically) to a place inside `root`."""
    target = os.readlink(path)
    if os.path.isabs(target):
        return False
    rel = os.path.relpath(os.path.dirname(path), root)
    joined = posixpath.normpath(posixpath.join(rel, target))
    return not (joined == ".." or joined.startswith("../"))


def write_archive(bottle, dest):
    dest = os.path.abspath(dest)
    folder = os.path.dirname(dest)
    if not os.path.isdir(folder):
        raise ArchiveError("The folder %s does not exist." % folder)
    if os.path.isdir(dest):
        raise ArchiveError("%s is a folder; give the name of the archive file to write, for "
                           "example %s." % (dest, os.path.join(dest, bottle.name + ".tqarchive")))
    tmp = leftovers.partial_path(dest)
    # Noted while it is written: a killed process's partial file is removed by the next run.
    note = leftovers.note_partial(tmp)
    top = bottle.name
    root = bottle.prefix
    try:
        with tarfile.open(tmp, "w:gz", compresslevel=COMPRESS_LEVEL,
                          format=tarfile.PAX_FORMAT) as tf:
            tf.add(root, arcname=top, recursive=False)
            for dirpath, dirnames, filenames in os.walk(root):
                rel = os.path.relpath(dirpath, root)
                if rel == ".":
                    rel = ""
                    # Drive links are made again on restore; the server file names a local folder.
                    dirnames[:] = [d for d in dirnames if d != "dosdevices"]
                    filenames = [f for f in filenames if f not in fileops.HOST_ONLY_FILES]
                dirnames.sort()
                for name in sorted(dirnames) + sorted(filenames):
                    path = os.path.join(dirpath, name)
                    arcname = posixpath.join(top, rel, name) if rel else posixpath.join(top, name)
                    st = os.lstat(path)
                    if stat.S_ISLNK(st.st_mode):
                        if not _link_stays_inside(root, path):
                            continue
                    elif not (stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode)):
                        continue
                    tf.add(path, arcname=arcname, recursive=False)
                # Links to folders are stored as links and not walked.
                dirnames[:] = [d for d in dirnames if not os.path.islink(os.path.join(dirpath, d))]
        os.replace(tmp, dest)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
    finally:
        leftovers.forget_partial(note)


def _member_parts(name, top):
    """The member's path below the top folder as a list of parts; raises for unsafe names."""
    if "\0" in name:
        raise ArchiveError("The archive contains an entry with an invalid name.")
    if name.startswith("/") or (len(name) > 1 and name[1] == ":"):
        raise ArchiveError("The archive entry \u201c%s\u201d has an absolute path." % name)
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if any(p == ".." for p in parts):
        raise ArchiveError("The archive entry \u201c%s\u201d would be written outside the bottle."
                           % name)
    if not parts:
        raise ArchiveError("The archive contains an entry without a name.")
    if top is not None and parts[0] != top:
        raise ArchiveError("The archive entry \u201c%s\u201d is not inside the bottle's folder."
                           % name)
    return parts


def _shown(name):
    """An entry name for a message, shortened when it is very long."""
    if len(name) <= SHOWN_NAME_LENGTH:
        return name
    return name[:SHOWN_NAME_LENGTH // 2] + "\u2026" + name[-SHOWN_NAME_LENGTH // 2:]


def _damaged(reason):
    return ArchiveError("Bottle archive damaged: %s. Nothing was restored." % reason)


class _BadHeader(tarfile.TarError):
    """A header block that is not a valid tar header.

    The tar reader takes an unreadable header after the first as the end of the archive, which
    would restore a damaged archive in part; this makes it an error.
    """


class _StrictTarInfo(tarfile.TarInfo):
    @classmethod
    def frombuf(cls, buf, encoding, errors):
        try:
            return super().frombuf(buf, encoding, errors)
        except tarfile.EOFHeaderError:
            raise
        except tarfile.EmptyHeaderError:
            raise _BadHeader("it ends without its end marker")
        except tarfile.HeaderError:
            raise _BadHeader("an entry header is unreadable")


class _Source(object):
    """The archive's uncompressed data, read once from the start.

    Decompression errors and checksum failures (checked by the decompressors when they reach
    the end of the data) become "archive damaged"; more data than the expansion bound allows
    ends the restore before it reaches the disk.
    """

    def __init__(self, path, staging):
        self.file = open(path, "rb")
        try:
            magic = self.file.read(6)
            self.file.seek(0)
            if magic[:2] == b"\x1f\x8b":
                self.data = gzip.GzipFile(fileobj=self.file, mode="rb")
            elif magic[:3] == b"BZh":
                self.data = bz2.BZ2File(self.file)
            elif magic == b"\xfd7zXZ\x00":
                self.data = lzma.LZMAFile(self.file)
            else:
                self.data = self.file
            size = os.fstat(self.file.fileno()).st_size
        except BaseException:
            self.file.close()
            raise
        self.staging = staging
        self.count = 0
        self.limit = max(size * MAX_EXPANSION_RATIO, MIN_EXPANSION_BYTES)

    def read(self, size=-1):
        try:
            data = self.data.read(size)
        except EOFError:
            raise _damaged("it ends too early")
        except gzip.BadGzipFile as e:
            raise _damaged("its contents fail their check (%s)" % e)
        except (zlib.error, lzma.LZMAError) as e:
            raise _damaged("its compressed data is corrupt (%s)" % e)
        except OSError as e:
            if e.errno is None:  # bz2 reports corrupt data this way
                raise _damaged("its compressed data is corrupt (%s)" % e)
            raise
        self.count += len(data)
        self.reserve(0)
        return data

    def reserve(self, size):
        """Raises before `size` more bytes would pass either bound (the ratio or free space)."""
        if self.count + size > self.limit:
            raise ArchiveError("The archive would expand to more than %d times its size, far "
                               "more than any bottle; it is damaged or not a bottle archive. "
                               "Nothing was restored." % MAX_EXPANSION_RATIO)
        if size == 0:
            return
        try:
            st = os.statvfs(self.staging)
        except OSError:
            return
        if st.f_bavail * st.f_frsize - size < MIN_FREE_BYTES:
            raise ArchiveError("There is not enough free disk space to restore this archive.")

    def charge(self, size):
        """Counts data written that did not come from the stream (copies for hard links)."""
        self.reserve(size)
        self.count += size

    def close(self):
        try:
            if self.data is not self.file:
                self.data.close()
        finally:
            self.file.close()


def _read_to_end(tf):
    """Reads what follows the end marker: zero padding only (this also lets the decompressor
    reach its checksum)."""
    while True:
        chunk = tf.fileobj.read(CHUNK)
        if not chunk:
            return
        if chunk.count(b"\0") != len(chunk):
            raise _damaged("it holds data after its end marker")


def _no_links_on_the_way(root, parts):
    """Raises when a folder on the way to the entry is a link (writing would follow it)."""
    path = root
    for part in parts[:-1]:
        path = os.path.join(path, part)
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            return
        if stat.S_ISLNK(st.st_mode):
            raise ArchiveError("The archive entry \u201c%s\u201d would be written through a link."
                               % "/".join(parts))
        if not stat.S_ISDIR(st.st_mode):
            raise ArchiveError("The archive entry \u201c%s\u201d has a file in its path."
                               % "/".join(parts))


def _make_parents(root, parts):
    path = root
    for part in parts[:-1]:
        path = os.path.join(path, part)
        if not os.path.lexists(path):
            os.mkdir(path, 0o755)


def _clear_place(path, is_dir):
    """Makes room for an entry that the archive lists twice (the later one wins, as in tar)."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return
    if stat.S_ISDIR(st.st_mode):
        if is_dir:
            return
        raise ArchiveError("The archive lists \u201c%s\u201d both as a folder and as a file."
                           % os.path.basename(path))
    os.unlink(path)


def extract_archive(archive_path, staging):
    """Extracts a bottle archive into `staging` (made here) and answers its cleaned metadata."""
    if os.path.isdir(archive_path):
        raise ArchiveError("%s is a folder, not a bottle archive." % archive_path)
    if not os.path.isfile(archive_path):
        raise ArchiveError("The archive %s does not exist." % archive_path)
    os.mkdir(staging, 0o700)
    source = _Source(archive_path, staging)
    try:
        try:
            tf = tarfile.open(fileobj=source, mode="r|", tarinfo=_StrictTarInfo)
        except (tarfile.TarError, OSError, EOFError) as e:
            raise ArchiveError("The file %s is not a bottle archive (%s)."
                               % (os.path.basename(archive_path), e))
        with tf:
            top = _extract_members(tf, source, staging)
            _read_to_end(tf)
    except _BadHeader as e:
        raise _damaged(str(e))
    except tarfile.TarError as e:
        raise _damaged("its data is unreadable (%s)" % e)
    except EOFError:
        raise _damaged("it ends too early")
    finally:
        source.close()
    if top is None:
        raise ArchiveError("The archive is empty.")
    os.chmod(staging, 0o755)
    _check_links_resolve_inside(staging)
    if not (os.path.isfile(os.path.join(staging, "system.reg"))
            and os.path.isdir(os.path.join(staging, "drive_c"))):
        raise ArchiveError("The archive does not contain a bottle.")
    _restore_drive_links(staging)
    try:
        meta = bottles.load_metadata(staging)
    except bottles.MetadataError as e:
        raise ArchiveError("The archive's bottle information (%s) cannot be read: %s. Nothing "
                           "was restored." % (bottles.METADATA, e.reason))
    return bottles.clean_metadata(meta)


def _extract_members(tf, source, root):
    """Writes every entry below `root`; answers the archive's top folder name (None: empty)."""
    top = None
    files = set()
    dirs = []
    for member in tf:
        if top is None:
            top = _member_parts(member.name, None)[0]
        parts = _member_parts(member.name, top)[1:]
        if not parts:
            if not member.isdir():
                raise ArchiveError("The archive's top entry is not a folder.")
            continue
        if parts[0] in fileops.HOST_ONLY_FILES and len(parts) == 1:
            continue
        try:
            _extract_member(tf, member, source, root, top, parts, files, dirs)
        except OSError as e:
            # In the user's terms: the entry, not the hidden folder the bottle is made in.
            rel = _shown("/".join(parts))
            if e.errno == errno.ENAMETOOLONG:
                raise ArchiveError("The archive entry \u201c%s\u201d has a name too long for "
                                   "this disk." % rel)
            if e.errno in (errno.ENOSPC, errno.EDQUOT):
                raise ArchiveError("There is not enough free disk space to restore this "
                                   "archive.")
            raise ArchiveError("The archive entry \u201c%s\u201d could not be written: %s."
                               % (rel, e.strerror or e))
    # Folder permissions last, so that read-only folders could still be filled.
    for path, member in reversed(dirs):
        try:
            os.chmod(path, (member.mode & 0o777) | 0o700)
            os.utime(path, (member.mtime, member.mtime), follow_symlinks=False)
        except OSError:
            pass
    return top


def _extract_member(tf, member, source, root, top, parts, files, dirs):
    rel = "/".join(parts)
    _no_links_on_the_way(root, parts)
    path = os.path.join(root, *parts)
    if member.isdir():
        _clear_place(path, True)
        _make_parents(root, parts)
        if not os.path.lexists(path):
            os.mkdir(path, 0o700)
        dirs.append((path, member))
    elif member.isreg():
        source.reserve(member.size)
        _make_parents(root, parts)
        _clear_place(path, False)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "wb") as out:
            src = tf.extractfile(member)
            remaining = member.size
            while remaining > 0:
                chunk = src.read(min(CHUNK, remaining))
                if not chunk:
                    raise _damaged("it ends too early")
                out.write(chunk)
                remaining -= len(chunk)
        os.chmod(path, (member.mode & 0o777) | 0o600)
        os.utime(path, (member.mtime, member.mtime), follow_symlinks=False)
        files.add(rel)
    elif member.issym():
        target = member.linkname
        if not target or "\0" in target or os.path.isabs(target):
            raise ArchiveError("The archive entry \u201c%s\u201d is a link that points "
                               "out of the bottle." % _shown(rel))
        joined = posixpath.normpath(posixpath.join(posixpath.dirname(rel), target))
        if joined == ".." or joined.startswith("../"):
            raise ArchiveError("The archive entry \u201c%s\u201d is a link that points "
                               "out of the bottle." % _shown(rel))
        _make_parents(root, parts)
        _clear_place(path, False)
        os.symlink(target, path)
        files.discard(rel)
    elif member.islnk():
        target_parts = _member_parts(member.linkname, top)[1:]
        target_rel = "/".join(target_parts)
        if target_rel not in files:
            raise ArchiveError("The archive entry \u201c%s\u201d is a hard link to "
                               "something that is not a file of the bottle." % _shown(rel))
        _no_links_on_the_way(root, target_parts)
        _make_parents(root, parts)
        _clear_place(path, False)
        target_path = os.path.join(root, *target_parts)
        # The copy takes disk space that the archive's data does not account for.
        source.charge(os.lstat(target_path).st_size)
        shutil.copy2(target_path, path, follow_symlinks=False)
        files.add(rel)
    else:
        kind = ("a device file" if (member.ischr() or member.isblk())
                else "a pipe" if member.isfifo() else "a special file")
        raise ArchiveError("The archive entry \u201c%s\u201d is %s; bottles cannot "
                           "contain one." % (_shown(rel), kind))


def _check_links_resolve_inside(root):
    """Each link, followed through the links it meets, must end inside the bottle.

    The check per entry sees only the link's own text; a chain (a link whose target passes
    through another link that points higher up) can still lead out, so the finished tree is
    checked as a whole.
    """
    real_root = os.path.realpath(root)
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            if not os.path.islink(path):
                continue
            real = os.path.realpath(path)
            if real != real_root and not real.startswith(real_root + "/"):
                raise ArchiveError("The archive entry \u201c%s\u201d is a link that points out "
                                   "of the bottle." % os.path.relpath(path, root))


def _restore_drive_links(prefix):
    folder = os.path.join(prefix, "dosdevices")
    if os.path.islink(folder):
        os.unlink(folder)
    if not os.path.isdir(folder):
        os.mkdir(folder, 0o755)
    for name, target in (("c:", "../drive_c"), ("z:", "/")):
        path = os.path.join(folder, name)
        if not os.path.lexists(path):
            os.symlink(target, path)


def archive_info(archive_path):
    """The metadata stored in an archive, read without extracting it (for display)."""
    with tarfile.open(archive_path, "r|*") as tf:
        for member in tf:
            parts = [p for p in member.name.split("/") if p not in ("", ".")]
            if len(parts) == 2 and parts[1] == bottles.METADATA and member.isreg():
                data = tf.extractfile(member).read(bottles.MAX_METADATA_BYTES + 1)
                try:
                    return bottles.clean_metadata(bottles.parse_metadata(data))
                except bottles.MetadataError:
                    return {}
    return {}
