"""File operations on bottle folders: copying a prefix, removing one, the bottle-folder lock."""

import contextlib
import fcntl
import os
import shutil
import stat

import tqutils

# Files of a prefix that belong to the running Wine of one machine and are never copied.
HOST_ONLY_FILES = ("wineserver",)


def copy_tree(src, dst, skip_top=HOST_ONLY_FILES):
    """Copies a prefix: folders, regular files and symbolic links (as links, never followed).

    Sockets, pipes and device files are left out. `dst` must not exist.
    """
    os.mkdir(dst, 0o700)
    _copy_dir(src, dst, skip=set(skip_top))
    shutil.copystat(src, dst, follow_symlinks=False)


def _copy_dir(src, dst, skip=()):
    dirs = []
    with os.scandir(src) as entries:
        for entry in entries:
            if entry.name in skip:
                continue
            s = entry.path
            d = os.path.join(dst, entry.name)
            if entry.is_symlink():
                os.symlink(os.readlink(s), d)
            elif entry.is_dir(follow_symlinks=False):
                os.mkdir(d, 0o700)
                dirs.append((s, d))
            elif entry.is_file(follow_symlinks=False):
                shutil.copy2(s, d, follow_symlinks=False)
    for s, d in dirs:
        _copy_dir(s, d)
        shutil.copystat(s, d, follow_symlinks=False)


def remove_tree(path):
    """Removes a folder tree without following links; read-only folders are opened up first."""
    if not os.path.lexists(path):
        return

    def onerror(func, p, excinfo):
        # A folder without write permission keeps its entries: open it up and try again.
        try:
            os.chmod(os.path.dirname(p), stat.S_IRWXU)
            if func is os.rmdir or func is os.scandir or func is os.open:
                os.chmod(p, stat.S_IRWXU)
            func(p)
        except OSError:
            pass

    if os.path.islink(path) or not os.path.isdir(path):
        os.unlink(path)
        return
    shutil.rmtree(path, onerror=onerror)
    if os.path.lexists(path):
        shutil.rmtree(path, onerror=onerror)
    if os.path.lexists(path):
        raise OSError("could not remove %s" % path)


@contextlib.contextmanager
def folder_lock(folder):
    """An exclusive lock on a bottle folder, held while names are checked and bottles renamed."""
    tqutils.makedirs(folder)
    fd = os.open(os.path.join(folder, ".tq-lock"), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def tree_size(path):
    total = 0
    for dirpath, dirnames, filenames in os.walk(path):
        for name in filenames:
            try:
                total += os.lstat(os.path.join(dirpath, name)).st_size
            except OSError:
                pass
    return total
