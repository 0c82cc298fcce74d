"""Bottle archives (".tqarchive"): a gzip-compressed tar of the bottle under one top folder.

Writing leaves out what belongs to one machine: the drive links in "dosdevices", links that point
out of the bottle, and sockets, pipes and devices. Restoring treats the archive as untrusted:
every entry is checked before anything is written, entries are written only below the new
bottle's staging folder, and an entry that would land outside it, a link that points out of it,
a hard link to something that is not a file of the archive, or a device or pipe ends the restore
with an error (the staging folder is then removed, so nothing changes).
"""

import json
import os
import posixpath
import secrets
import shutil
import stat
import tarfile

from . import bottles, fileops

COMPRESS_LEVEL = 1
# A restore stops when the disk would be left with less free space than this.
MIN_FREE_BYTES = 256 * 1024 * 1024
CHUNK = 1024 * 1024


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
    tmp = os.path.join(folder, ".%s.%s.partial" % (os.path.basename(dest), secrets.token_hex(4)))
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


def _check_free_space(path, needed):
    try:
        st = os.statvfs(path)
    except OSError:
        return
    if st.f_bavail * st.f_frsize - needed < MIN_FREE_BYTES:
        raise ArchiveError("There is not enough free disk space to restore this archive.")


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
    if not os.path.isfile(archive_path):
        raise ArchiveError("The archive %s does not exist." % archive_path)
    try:
        tf = tarfile.open(archive_path, "r|*")
    except (tarfile.TarError, OSError, EOFError) as e:
        raise ArchiveError("The file %s is not a bottle archive (%s)."
                           % (os.path.basename(archive_path), e))
    os.mkdir(staging, 0o700)
    root = staging
    top = None
    files = set()
    dirs = []
    try:
        with tf:
            for member in tf:
                if top is None:
                    top = _member_parts(member.name, None)[0]
                parts = _member_parts(member.name, top)[1:]
                if not parts:
                    if not member.isdir():
                        raise ArchiveError("The archive's top entry is not a folder.")
                    continue
                rel = "/".join(parts)
                if parts[0] in fileops.HOST_ONLY_FILES and len(parts) == 1:
                    continue
                _no_links_on_the_way(root, parts)
                path = os.path.join(root, *parts)
                if member.isdir():
                    _clear_place(path, True)
                    _make_parents(root, parts)
                    if not os.path.lexists(path):
                        os.mkdir(path, 0o700)
                    dirs.append((path, member))
                elif member.isreg():
                    _check_free_space(root, member.size)
                    _make_parents(root, parts)
                    _clear_place(path, False)
                    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
                    with os.fdopen(fd, "wb") as out:
                        src = tf.extractfile(member)
                        remaining = member.size
                        while remaining > 0:
                            chunk = src.read(min(CHUNK, remaining))
                            if not chunk:
                                raise ArchiveError("The archive is truncated.")
                            out.write(chunk)
                            remaining -= len(chunk)
                    os.chmod(path, (member.mode & 0o777) | 0o600)
                    os.utime(path, (member.mtime, member.mtime), follow_symlinks=False)
                    files.add(rel)
                elif member.issym():
                    target = member.linkname
                    if not target or "\0" in target or os.path.isabs(target):
                        raise ArchiveError("The archive entry \u201c%s\u201d is a link that points "
                                           "out of the bottle." % rel)
                    joined = posixpath.normpath(posixpath.join(posixpath.dirname(rel), target))
                    if joined == ".." or joined.startswith("../"):
                        raise ArchiveError("The archive entry \u201c%s\u201d is a link that points "
                                           "out of the bottle." % rel)
                    _make_parents(root, parts)
                    _clear_place(path, False)
                    os.symlink(target, path)
                    files.discard(rel)
                elif member.islnk():
                    target_parts = _member_parts(member.linkname, top)[1:]
                    target_rel = "/".join(target_parts)
                    if target_rel not in files:
                        raise ArchiveError("The archive entry \u201c%s\u201d is a hard link to "
                                           "something that is not a file of the bottle." % rel)
                    _no_links_on_the_way(root, target_parts)
                    _make_parents(root, parts)
                    _clear_place(path, False)
                    shutil.copy2(os.path.join(root, *target_parts), path, follow_symlinks=False)
                    files.add(rel)
                else:
                    kind = ("a device file" if (member.ischr() or member.isblk())
                            else "a pipe" if member.isfifo() else "a special file")
                    raise ArchiveError("The archive entry \u201c%s\u201d is %s; bottles cannot "
                                       "contain one." % (rel, kind))
    except tarfile.TarError as e:
        raise ArchiveError("The archive is damaged (%s)." % e)
    except (EOFError, OSError) as e:
        if isinstance(e, OSError) and e.errno is not None and e.filename:
            raise
        raise ArchiveError("The archive is damaged (%s)." % (e or "unexpected end"))
    if top is None:
        raise ArchiveError("The archive is empty.")
    # Folder permissions last, so that read-only folders could still be filled.
    for path, member in reversed(dirs):
        try:
            os.chmod(path, (member.mode & 0o777) | 0o700)
            os.utime(path, (member.mtime, member.mtime), follow_symlinks=False)
        except OSError:
            pass
    os.chmod(staging, 0o755)
    _check_links_resolve_inside(staging)
    if not (os.path.isfile(os.path.join(staging, "system.reg"))
            and os.path.isdir(os.path.join(staging, "drive_c"))):
        raise ArchiveError("The archive does not contain a bottle.")
    _restore_drive_links(staging)
    meta = bottles.read_metadata(staging)
    return bottles.clean_metadata(meta)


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
                data = tf.extractfile(member).read(65536)
                try:
                    return bottles.clean_metadata(json.loads(data.decode("utf-8")))
                except (ValueError, UnicodeDecodeError):
                    return {}
    return {}
