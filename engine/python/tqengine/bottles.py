"""Bottles: Wine prefixes in the bottle folder, each with a small metadata file.

A bottle is the folder `<bottle folder>/<name>`: a Wine prefix plus "tqbottle.json" with its tag
(the engine's identifier of the bottle, new for every bottle, copies and restores included), its
template, the format version that wrote it, and its state. Managed (published) bottles live in
the folders of `TQ_MANAGED_BOTTLE_PATH` and are usually read-only for the user.

Every change answers (ok, error text). New bottles are made in a hidden staging folder next to
their final place and renamed into place under the bottle-folder lock, so a bottle either exists
whole or not at all and a failure never touches the bottles that exist.
"""

import json
import os
import re
import secrets
import time
import unicodedata

import tqutils
from . import fileops, leftovers, templates, winerun

METADATA = "tqbottle.json"
DEFAULT_FILE = ".tq-default-bottle"
STAGING_PREFIX = leftovers.STAGING_PREFIX
TRASH_PREFIX = leftovers.TRASH_PREFIX
MAX_NAME_BYTES = 200
MAX_METADATA_BYTES = 1024 * 1024

SCOPE_PRIVATE = "private"
SCOPE_MANAGED = "managed"


class BottleError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Names

def validate_name(name):
    """Answers the name when a bottle may carry it, else raises BottleError with the reason."""
    if not isinstance(name, str):
        raise BottleError("A bottle name must be text.")
    if not name or not name.strip():
        raise BottleError("The bottle name is empty.")
    if "/" in name or "\0" in name:
        raise BottleError("The bottle name \u201c%s\u201d contains a slash." % name)
    if name.startswith("."):
        raise BottleError("A bottle name cannot begin with a full stop.")
    if name.startswith("-"):
        raise BottleError("A bottle name cannot begin with a hyphen.")
    if any(unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp") for c in name):
        raise BottleError("The bottle name contains control characters.")
    if len(name.encode("utf-8", "surrogateescape")) > MAX_NAME_BYTES:
        raise BottleError("The bottle name is too long.")
    if name.casefold() == "default":
        # "--bottle default" names the default bottle on every tool's command line.
        raise BottleError("The name \u201cdefault\u201d is reserved.")
    return name


def _name_key(name):
    return unicodedata.normalize("NFC", name).casefold()


def _tag_for(name):
    slug = re.sub(r"[^A-Za-z0-9]+", "_", unicodedata.normalize("NFKD", name)
                  .encode("ascii", "ignore").decode("ascii")).strip("_")[:24] or "bottle"
    return "%s_%s" % (slug, secrets.token_hex(4))


# ---------------------------------------------------------------------------------------------
# The bottle record

class MetadataError(BottleError):
    """A metadata file that exists but cannot be read; `reason` says why, in a few words."""

    def __init__(self, reason):
        super().__init__("The bottle information file %s cannot be read: %s." % (METADATA, reason))
        self.reason = reason


def parse_metadata(data):
    """The metadata record in `data` (bytes); raises MetadataError when it is not one."""
    if len(data) > MAX_METADATA_BYTES:
        raise MetadataError("it is too large")
    try:
        value = json.loads(data.decode("utf-8"))
    except UnicodeDecodeError:
        raise MetadataError("it is not UTF-8 text")
    except RecursionError:
        # A crafted or damaged file ("[[[[..."): the parser gives up; the bottle is not at fault
        # for the others.
        raise MetadataError("it is nested too deeply")
    except ValueError as e:
        raise MetadataError("it is not valid JSON (%s)" % e)
    if not isinstance(value, dict):
        raise MetadataError("it does not hold a record")
    return value


def load_metadata(prefix):
    """The bottle's metadata; {} when it has no metadata file, MetadataError when unreadable."""
    try:
        with open(os.path.join(prefix, METADATA), "rb") as f:
            data = f.read(MAX_METADATA_BYTES + 1)
    except FileNotFoundError:
        return {}
    except OSError as e:
        raise MetadataError(e.strerror or str(e))
    return parse_metadata(data)


def write_metadata(prefix, meta):
    data = json.dumps(meta, indent=1, sort_keys=True, ensure_ascii=False).encode("utf-8")
    tqutils.write_file_atomically(os.path.join(prefix, METADATA), data)


def clean_metadata(meta):
    """Keeps only the known keys with values of the right kind (archives are untrusted)."""
    out = {}
    for key, kind in (("tag", str), ("template", str), ("version", int), ("state", str),
                      ("description", str), ("wine_version", str), ("created", str),
                      ("installed_packages", dict)):
        value = meta.get(key)
        if isinstance(value, kind) and not (kind is int and isinstance(value, bool)):
            out[key] = value
    return out


class Bottle(object):
    """What the engine knows of one bottle on disk."""

    def __init__(self, name, prefix, managed):
        self.name = name
        self.prefix = prefix
        self.managed = managed
        self.metadata_error = None
        self.reload()

    @property
    def tag(self):
        tag = self.meta.get("tag")
        if isinstance(tag, str) and tag:
            return tag
        # A prefix made by other means: a stable tag from its name.
        return re.sub(r"[^A-Za-z0-9_-]+", "_", self.name) or "bottle"

    @property
    def template(self):
        value = self.meta.get("template")
        return value if isinstance(value, str) else ""

    @property
    def version(self):
        value = self.meta.get("version")
        return value if isinstance(value, int) and not isinstance(value, bool) else 0

    @property
    def state(self):
        value = self.meta.get("state")
        return value if isinstance(value, str) else ""

    @property
    def description(self):
        value = self.meta.get("description")
        return value if isinstance(value, str) else ""

    @property
    def system_drive(self):
        return os.path.join(self.prefix, "drive_c")

    @property
    def up_to_date(self):
        return self.version >= tqutils.BOTTLE_FORMAT_VERSION

    @property
    def can_run_commands(self):
        # Wine runs only in prefixes that the user owns.
        try:
            owned = os.stat(self.prefix).st_uid == os.getuid()
        except OSError:
            return False
        return (owned and self.metadata_error is None and self.state in ("", "ready")
                and os.path.isdir(self.system_drive))

    @property
    def writable(self):
        return os.access(self.prefix, os.W_OK)

    def reload(self):
        """Reads the metadata again. An unreadable file leaves the bottle listed with no
        metadata and the reason in `metadata_error`: it can be deleted, not used."""
        try:
            self.meta = load_metadata(self.prefix)
            self.metadata_error = None
        except MetadataError as e:
            self.meta = {}
            self.metadata_error = ("The bottle \u201c%s\u201d cannot be used: its information "
                                   "file %s cannot be read (%s)." % (self.name, METADATA,
                                                                     e.reason))
            _log_once(self.metadata_error)

    def require_usable(self):
        """Raises BottleError when the bottle's metadata could not be read."""
        if self.metadata_error:
            raise BottleError(self.metadata_error)

    def __repr__(self):
        return "Bottle(%r, %r)" % (self.name, self.prefix)


_logged = set()


def _log_once(message):
    """Logs a problem of one bottle once per process (bottles are listed many times)."""
    if message not in _logged:
        _logged.add(message)
        tqutils.log_error(message)


def _is_bottle_folder(path):
    if os.path.islink(path) or not os.path.isdir(path):
        return False
    return (os.path.isfile(os.path.join(path, METADATA))
            or os.path.isfile(os.path.join(path, "system.reg")))


def scope_folder(scope):
    if scope in (None, "", SCOPE_PRIVATE):
        return tqutils.bottle_dir()
    if scope == SCOPE_MANAGED:
        dirs = tqutils.managed_bottle_dirs()
        if not dirs:
            raise BottleError("No folder for published bottles is configured.")
        return dirs[0]
    raise BottleError("Unknown bottle scope \u201c%s\u201d." % scope)


def _bottle_folders():
    """The folders that hold bottles, each once: (folder, managed), the user's first."""
    folders = [(tqutils.bottle_dir(), False)] + [(d, True) for d in tqutils.managed_bottle_dirs()]
    seen = set()
    for folder, managed in folders:
        if folder not in seen:
            seen.add(folder)
            yield folder, managed


def taken_names():
    """Every name in the bottle folders, bottle or not (a plain listing, cheap to ask often)."""
    taken = set()
    for folder, _ in _bottle_folders():
        try:
            taken.update(n for n in os.listdir(folder) if not n.startswith("."))
        except OSError:
            pass
    return taken


def list_bottles():
    """Every bottle: the user's, then the managed ones (in the order of their folders)."""
    result = []
    for folder, managed in _bottle_folders():
        try:
            names = sorted(os.listdir(folder))
        except OSError:
            continue
        for name in names:
            if name.startswith("."):
                continue
            path = os.path.join(folder, name)
            if _is_bottle_folder(path):
                result.append(Bottle(name, path, managed))
    return result


def names():
    return [b.name for b in list_bottles()]


def find(name, scope=None):
    """The bottle with this name ("default" is the default bottle), or None.

    An exact name wins; otherwise a name that differs only in letter case, when only one does.
    """
    if not isinstance(name, str) or not name:
        return None
    if name == "default":
        name = default_name()
        if not name:
            return None
    # The exact name: its folder is found without reading every bottle.
    if "/" not in name and "\0" not in name and not name.startswith("."):
        for folder, managed in _bottle_folders():
            if (scope == SCOPE_PRIVATE and managed) or (scope == SCOPE_MANAGED and not managed):
                continue
            path = os.path.join(folder, name)
            if _is_bottle_folder(path):
                return Bottle(name, path, managed)
    all_bottles = list_bottles()
    if scope == SCOPE_PRIVATE:
        all_bottles = [b for b in all_bottles if not b.managed]
    elif scope == SCOPE_MANAGED:
        all_bottles = [b for b in all_bottles if b.managed]
    for b in all_bottles:
        if b.name == name:
            return b
    key = _name_key(name)
    matches = [b for b in all_bottles if _name_key(b.name) == key]
    return matches[0] if len(matches) == 1 else None


def require(name, scope=None):
    bottle = find(name, scope)
    if bottle is None:
        if name == "default":
            raise BottleError("There is no default bottle.")
        raise BottleError("There is no bottle named \u201c%s\u201d." % name)
    return bottle


def _check_name_free(name, folder):
    key = _name_key(name)
    for b in list_bottles():
        if _name_key(b.name) == key:
            raise BottleError("A bottle named \u201c%s\u201d already exists." % b.name)
    if os.path.lexists(os.path.join(folder, name)):
        raise BottleError("Something named \u201c%s\u201d is already in the bottle folder." % name)


# ---------------------------------------------------------------------------------------------
# Default bottle

def _default_file():
    return os.path.join(tqutils.bottle_dir(), DEFAULT_FILE)


def default_name():
    """The default bottle's name when that bottle exists, else None."""
    try:
        with open(_default_file(), "r", encoding="utf-8") as f:
            name = f.read().strip("\n")
    except (OSError, UnicodeDecodeError):
        return None
    if not name or name == "default":
        return None
    for b in list_bottles():
        if b.name == name:
            return name
    return None


def set_default(name, is_default):
    folder = tqutils.bottle_dir()
    with fileops.folder_lock(folder):
        current = default_name()
        if is_default:
            bottle = require(name)
            tqutils.write_file_atomically(_default_file(), (bottle.name + "\n").encode("utf-8"))
        elif current is not None and current == name:
            try:
                os.unlink(_default_file())
            except FileNotFoundError:
                pass


# ---------------------------------------------------------------------------------------------
# Making bottles

def _new_metadata(template, previous=None):
    meta = clean_metadata(previous or {})
    meta.update({
        "tag": None,
        "template": template if template else meta.get("template", ""),
        "version": tqutils.BOTTLE_FORMAT_VERSION,
        "state": "ready",
        "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
    })
    try:
        meta["wine_version"] = winerun.wine_version()
    except winerun.WineError:
        pass
    meta.setdefault("description", "")
    meta.setdefault("installed_packages", {})
    return meta


def _staging(folder):
    tqutils.makedirs(folder)
    return os.path.join(folder, leftovers.staging_name(STAGING_PREFIX))


def _finish(staging, name, template, folder, previous_meta=None):
    """Gives the staged prefix its metadata and menu lists and renames it into place."""
    # Host-specific leftovers and the lists of another bottle never carry over.
    for leftover in fileops.HOST_ONLY_FILES:
        try:
            os.unlink(os.path.join(staging, leftover))
        except FileNotFoundError:
            pass
    meta = _new_metadata(template, previous_meta)
    meta["tag"] = _tag_for(name)
    write_metadata(staging, meta)
    with fileops.folder_lock(folder):
        _check_name_free(name, folder)
        final = os.path.join(folder, name)
        os.rename(staging, final)
        os.chmod(final, 0o755)
    bottle = Bottle(name, final, folder != tqutils.bottle_dir())
    from . import desktopdata
    try:
        desktopdata.update_bottle(bottle)
    except Exception as e:  # the bottle exists; its lists follow at the next refresh
        tqutils.log_error("Failed to write the menu lists of %s: %s" % (name, e))
    return bottle


def create(name, template):
    validate_name(name)
    if not templates.is_template(template):
        raise BottleError("There is no bottle template named \u201c%s\u201d." % template)
    folder = tqutils.bottle_dir()
    with fileops.folder_lock(folder):
        _check_name_free(name, folder)
    leftovers.sweep_folder(folder)
    try:
        pristine = templates.ensure_pristine(template)
    except (templates.TemplateError, winerun.WineError) as e:
        raise BottleError(str(e))
    staging = _staging(folder)
    try:
        fileops.copy_tree(pristine, staging)
        os.unlink(os.path.join(staging, templates.MARKER))
        return _finish(staging, name, template, folder)
    except BaseException:
        fileops.remove_tree(staging)
        raise


def duplicate(new_name, source_name, scope=None):
    validate_name(new_name)
    source = require(source_name)
    source.require_usable()
    folder = scope_folder(scope)
    if not os.access(folder if os.path.isdir(folder) else os.path.dirname(folder), os.W_OK):
        raise BottleError("You do not have permission to add bottles to %s." % folder)
    with fileops.folder_lock(folder):
        _check_name_free(new_name, folder)
    staging = _staging(folder)
    try:
        fileops.copy_tree(source.prefix, staging)
        fileops.remove_tree(os.path.join(staging, "desktopdata"))
        return _finish(staging, new_name, source.template, folder, source.meta)
    except BaseException:
        fileops.remove_tree(staging)
        raise


def delete(name, force=True, scope=None):
    bottle = require(name, scope)
    folder = os.path.dirname(bottle.prefix)
    if not os.access(folder, os.W_OK):
        raise BottleError("You do not have permission to delete the bottle \u201c%s\u201d."
                          % bottle.name)
    if winerun.server_running(bottle.prefix):
        if not force:
            raise BottleError("The bottle \u201c%s\u201d is in use." % bottle.name)
        if not winerun.kill_bottle(bottle.prefix):
            raise BottleError("The programs of the bottle \u201c%s\u201d could not be stopped."
                              % bottle.name)
    trash = os.path.join(folder, leftovers.staging_name(TRASH_PREFIX))
    with fileops.folder_lock(folder):
        was_default = (not bottle.managed) and default_name() == bottle.name
        os.rename(bottle.prefix, trash)
        if was_default:
            try:
                os.unlink(_default_file())
            except FileNotFoundError:
                pass
    try:
        fileops.remove_tree(trash)
    except OSError as e:
        # The bottle is gone from the list; what is left is removed by a later sweep.
        tqutils.log_error("Failed to remove %s: %s" % (trash, e))


def rename(name, new_name):
    """Gives the private bottle `name` the name `new_name` (its folder is renamed, the default
    bottle follows); answers the renamed bottle. A bottle whose programs refuse to end is not
    renamed: its running programs know it by its folder."""
    validate_name(new_name)
    bottle = require(name)
    if bottle.managed:
        raise BottleError("The published bottle \u201c%s\u201d cannot be renamed." % bottle.name)
    if new_name == bottle.name:
        return bottle
    folder = os.path.dirname(bottle.prefix)
    if not os.access(folder, os.W_OK):
        raise BottleError("You do not have permission to rename bottles in %s." % folder)
    if not winerun.quit_bottle(bottle.prefix):
        raise BottleError("The bottle \u201c%s\u201d is in use; quit its programs and try "
                          "again." % bottle.name)
    new_prefix = os.path.join(folder, new_name)
    with fileops.folder_lock(folder):
        if _name_key(new_name) != _name_key(bottle.name):
            _check_name_free(new_name, folder)
        elif os.path.lexists(new_prefix) and not os.path.samefile(new_prefix, bottle.prefix):
            raise BottleError("Something named \u201c%s\u201d is already in the bottle folder."
                              % new_name)
        was_default = default_name() == bottle.name
        os.rename(bottle.prefix, new_prefix)
        if was_default:
            tqutils.write_file_atomically(_default_file(), (new_name + "\n").encode("utf-8"))
    return Bottle(new_name, new_prefix, bottle.managed)


def archive(name, path):
    from . import archive as archive_mod
    bottle = require(name)
    bottle.require_usable()
    archive_mod.write_archive(bottle, path)


def restore(name, archive_path):
    from . import archive as archive_mod
    validate_name(name)
    folder = tqutils.bottle_dir()
    with fileops.folder_lock(folder):
        _check_name_free(name, folder)
    staging = _staging(folder)
    try:
        previous = archive_mod.extract_archive(archive_path, staging)
        fileops.remove_tree(os.path.join(staging, "desktopdata"))
        return _finish(staging, name, previous.get("template", ""), folder, previous)
    except BaseException:
        fileops.remove_tree(staging)
        raise


def upgrade(name):
    """Brings a bottle up to date: Wine updates the prefix, the metadata gets the current format."""
    bottle = require(name)
    bottle.require_usable()
    if not bottle.writable:
        raise BottleError("You do not have permission to change the bottle \u201c%s\u201d."
                          % bottle.name)
    result = winerun.run_wine(bottle.prefix, ["wineboot", "-u"], timeout=templates.BUILD_TIMEOUT,
                              wineboot=True)
    if result.returncode != 0:
        raise BottleError("Wine failed to update the bottle \u201c%s\u201d." % bottle.name)
    meta = clean_metadata(bottle.meta)
    if not meta.get("tag"):
        meta["tag"] = _tag_for(bottle.name)
    meta["version"] = tqutils.BOTTLE_FORMAT_VERSION
    meta["state"] = "ready"
    meta["wine_version"] = winerun.wine_version()
    write_metadata(bottle.prefix, meta)
    bottle.reload()
    return bottle


def write_description(bottle, description):
    """Stores a bottle's description in its metadata file, keeping every other key as it is on
    disk now (the file is read again, so a change made meanwhile by another program survives)."""
    if not isinstance(description, str):
        raise BottleError("A bottle description must be text.")
    bottle.reload()
    bottle.require_usable()
    if not bottle.writable:
        raise BottleError("You do not have permission to change the bottle \u201c%s\u201d."
                          % bottle.name)
    meta = dict(bottle.meta)
    meta["description"] = description
    write_metadata(bottle.prefix, meta)
    bottle.reload()
    return bottle


def result_of(func, *args, **kwargs):
    """Runs a change and answers [ok, error text] the way engine calls report changes."""
    try:
        func(*args, **kwargs)
        return [True, ""]
    except (BottleError, winerun.WineError, templates.TemplateError) as e:
        return [False, str(e)]
    except OSError as e:
        text = e.strerror or str(e)
        if e.filename:
            text = "%s: %s" % (e.filename, text)
        return [False, text]
