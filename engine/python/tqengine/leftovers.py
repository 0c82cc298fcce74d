"""What a killed engine process leaves behind, and its removal by the next run of the engine.

New bottles are made in a staging folder ".tq-new-<pid>-<hex>" next to their final place and
deleted bottles are renamed to ".tq-trash-<pid>-<hex>" first; an archive is written to a hidden
".<name>.<pid>-<hex>.partial" file beside the archive, noted meanwhile in the engine's state
folder (the archive can be written anywhere). When the process is killed these stay behind. The
next run removes those whose owner (the pid in the name) no longer runs, and never those of a
process that still runs, however old they are.
"""

import os
import re
import secrets
import time

import tqutils
from . import fileops

STAGING_PREFIX = ".tq-new-"
TRASH_PREFIX = ".tq-trash-"
# A leftover whose name carries no owner (written before names had one) is removed once nobody
# has touched it for this long.
UNOWNED_AGE = 3600

_OWNED = re.compile(r"^(%s|%s)(\d+)-[0-9a-f]+$" % (re.escape(STAGING_PREFIX), re.escape(TRASH_PREFIX)))
_PARTIAL = re.compile(r"^\..+\.(\d+)-[0-9a-f]+\.partial$")
_NOTE = re.compile(r"^(\d+)-[0-9a-f]+$")


def process_runs(pid):
    """True when the process exists (also when it belongs to another user)."""
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def staging_name(prefix):
    return "%s%d-%s" % (prefix, os.getpid(), secrets.token_hex(4))


def sweep_folder(folder):
    """Removes the staging and trash folders in `folder` that a process no longer running left."""
    try:
        entries = os.listdir(folder)
    except OSError:
        return
    for name in entries:
        if not (name.startswith(STAGING_PREFIX) or name.startswith(TRASH_PREFIX)):
            continue
        path = os.path.join(folder, name)
        owned = _OWNED.match(name)
        try:
            if owned:
                if process_runs(int(owned.group(2))):
                    continue
            elif time.time() - os.lstat(path).st_mtime < UNOWNED_AGE:
                continue
            fileops.remove_tree(path)
        except OSError:
            pass


# ---------------------------------------------------------------------------------------------
# Partial archives

def _notes_dir():
    return os.path.join(tqutils.state_dir(), "partial")


def partial_path(dest):
    """The hidden file an archive is written to before it is renamed to `dest`."""
    return os.path.join(os.path.dirname(dest), ".%s.%d-%s.partial"
                        % (os.path.basename(dest), os.getpid(), secrets.token_hex(4)))


def note_partial(path):
    """Notes the partial file of this process; answers the note to forget once it is gone."""
    folder = _notes_dir()
    tqutils.makedirs(folder, 0o700)
    note = os.path.join(folder, "%d-%s" % (os.getpid(), secrets.token_hex(4)))
    tqutils.write_file_atomically(note, os.fsencode(path), 0o600)
    return note


def forget_partial(note):
    try:
        os.unlink(note)
    except OSError:
        pass


def sweep_partials():
    """Removes the partial archives of processes that no longer run, and their notes."""
    folder = _notes_dir()
    try:
        notes = os.listdir(folder)
    except OSError:
        return
    for name in notes:
        owner = _NOTE.match(name)
        if not owner or process_runs(int(owner.group(1))):
            continue
        note = os.path.join(folder, name)
        try:
            with open(note, "rb") as f:
                path = os.fsdecode(f.read(4096))
            partial = _PARTIAL.match(os.path.basename(path))
            # Only the partial file of that very process, and never through a link.
            if partial and partial.group(1) == owner.group(1) and os.path.isabs(path):
                if os.path.isfile(path) and not os.path.islink(path):
                    os.unlink(path)
        except OSError:
            pass
        forget_partial(note)


def sweep():
    """What the engine does when it starts: removes the leftovers of killed processes. A
    failure here never stops the engine; the next run tries again."""
    try:
        sweep_partials()
        sweep_folder(tqutils.bottle_dir())
        for folder in tqutils.managed_bottle_dirs():
            if os.access(folder, os.W_OK):
                sweep_folder(folder)
    except Exception as e:
        tqutils.log_error("Could not remove what a stopped process left: %s" % e)
