"""The catalog of profiles that the engine knows, merged from three sources, later ones winning:

- the profiles shipped with the product (plain recipe data "*.json" in share/tamarack/profiles:
  part of the installed product, so not signed);
- the recipe feed downloaded from the "TrlURL" setting into `online_file_path()`;
- recipe files the user dropped in (kept in the drop-in folder after their signature was tested).

The feed and the drop-ins are tested again each time they are read. Profiles whose id the feed
revokes are left out. The unlisted-application profile is always present. A file that cannot be
read or checked is left out with an error in the log; the others still load.
"""

import os
import threading

import tqutils
from . import catalog, constants, container, signatures


def data_dir():
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(tqutils.home_dir(), ".local", "share")
    return os.path.join(data, tqutils.PRODUCT_NAME, "trellis")


def online_file_path():
    return os.path.join(data_dir(), "online.trl.gz")


def dropin_dir():
    return os.path.join(data_dir(), "dropins")


def bundle_profile_dirs():
    return [os.path.join(tqutils.root(), "share", "tamarack", "profiles")]


class ProfilesSet(object):
    """The engine's profile set: `contentsDict` maps each application id to its profile. A
    reload replaces the dictionary as a whole, so a reader always sees one consistent catalog."""

    def __init__(self):
        self.contentsDict = {}
        self.revoked = frozenset()

    def __len__(self):
        return len(self.contentsDict)

    def count(self):
        return len(self.contentsDict)

    def profile(self, appid):
        return self.contentsDict.get(appid)


_lock = threading.RLock()
_set = ProfilesSet()
_loaded = False
_file_cache = {}   # path -> ((mtime_ns, size), Parsed)


def _stat_key(path):
    st = os.stat(path)
    return (st.st_mtime_ns, st.st_size, st.st_ino)


def _load_plain(path):
    with open(path, "rb") as f:
        data = f.read(container.MAX_DATA_BYTES + 1)
    if len(data) > container.MAX_DATA_BYTES:
        raise catalog.CatalogError("The file is too large.")
    return catalog.parse(data)


def _load_signed(path, keys):
    data, sig = container.read_members(path)
    signatures.verify(data, sig, keys)
    return catalog.parse(data)


def _cached(path, loader, extra=None):
    """The parsed contents of a file, reused while the file (and `extra`, the trusted keys) is
    unchanged; None when it fails."""
    try:
        key = (_stat_key(path), extra)
    except OSError:
        return None
    hit = _file_cache.get(path)
    if hit is not None and hit[0] == key:
        return hit[1]
    try:
        parsed = loader(path)
    except (OSError, catalog.CatalogError, container.ContainerError,
            signatures.SignatureError) as e:
        tqutils.log_error("Ignoring the recipe file %s: %s" % (path, e))
        parsed = None
    _file_cache[path] = (key, parsed)
    return parsed


def _files(folder, suffixes):
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return []
    return [os.path.join(folder, n) for n in names
            if n.endswith(suffixes) and not n.startswith(".")]


def build():
    """Reads every source and answers a new ProfilesSet (the current one is not touched)."""
    keys = signatures.trusted_keys()
    fingerprint = tuple(sorted(keys))

    def signed(path):
        # A change of the trusted keys changes which signed files load.
        return _cached(path, lambda p: _load_signed(p, keys), fingerprint)
    sources = []
    for folder in bundle_profile_dirs():
        sources += [_cached(p, _load_plain) for p in _files(folder, (".json",))]
    feed = None
    if os.path.exists(online_file_path()):
        feed = signed(online_file_path())
        sources.append(feed)
    sources += [signed(p) for p in _files(dropin_dir(), (".q9p", ".trl"))]
    revoked = set(feed.revoked) if feed is not None else set()
    contents = {}
    for parsed in sources:
        if parsed is not None:
            contents.update(parsed.profiles)
    for appid in revoked:
        contents.pop(appid, None)
    contents[constants.UNKNOWN_APPID] = catalog.unknown_profile()
    result = ProfilesSet()
    result.contentsDict = contents
    result.revoked = frozenset(revoked)
    return result


def profiles_set():
    """The current profile set, loaded on first use."""
    global _loaded
    if not _loaded:
        reload()
    return _set


def reload():
    """Rebuilds the catalog; answers True when its contents changed."""
    global _loaded
    with _lock:
        new = build()
        changed = (new.contentsDict.keys() != _set.contentsDict.keys()
                   or any(new.contentsDict[k] is not _set.contentsDict.get(k)
                          for k in new.contentsDict if k != constants.UNKNOWN_APPID))
        _set.contentsDict = new.contentsDict
        _set.revoked = new.revoked
        _loaded = True
        return changed


def revoked_ids():
    profiles_set()
    return _set.revoked


def forget():
    """Drops the loaded catalog, so that the next use reads every source again (for a new
    user environment, as in tests)."""
    global _loaded
    with _lock:
        _file_cache.clear()
        _set.contentsDict = {}
        _set.revoked = frozenset()
        _loaded = False
