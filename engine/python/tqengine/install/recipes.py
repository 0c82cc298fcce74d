"""The recipe operations of the application: judging a recipe file, preparing its two parts,
dropping a tested recipe into the catalog, and updating the recipe feed."""

import atexit
import hashlib
import os
import shutil
import tempfile
import threading
import urllib.error
import urllib.request

import tqutils
from . import catalog, constants, container, profiles, signatures
from .downloads import USER_AGENT
from .records import Recipe

FEED_TIMEOUT = 60

_update_lock = threading.Lock()
_temp_lock = threading.Lock()
_temp_dir = None


def taste(path):
    """True when the file is a recipe signed by a trusted key."""
    try:
        data, sig = container.read_members(path)
        signatures.verify(data, sig)
        return True
    except (container.ContainerError, signatures.SignatureError) as e:
        tqutils.log("%s is not a trusted recipe: %s" % (path, e))
        return False


def _private_temp():
    global _temp_dir
    with _temp_lock:
        if _temp_dir is None or not os.path.isdir(_temp_dir):
            _temp_dir = tempfile.mkdtemp(prefix="tq-recipes-")
            atexit.register(shutil.rmtree, _temp_dir, True)
        return tempfile.mkdtemp(dir=_temp_dir)


def prepare(path):
    """[data file, signature file]: the recipe's two parts in private temporary files (the
    folder is the user's alone); [None, None] when the file is no recipe."""
    try:
        data, sig = container.read_members(path)
    except container.ContainerError as e:
        tqutils.log_error("Cannot open the recipe %s: %s" % (path, e))
        return [None, None]
    folder = _private_temp()
    out = []
    for name, payload in (("recipe.json", data), ("recipe.sig", sig)):
        target = os.path.join(folder, name)
        fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(payload)
        out.append(target)
    return out


def _read_part(path, cap):
    with open(path, "rb") as f:
        data = f.read(cap + 1)
    if len(data) > cap:
        raise container.ContainerError("The recipe data is too large.")
    return data


def _discard_prepared(*paths):
    """Removes the single-use parts that `prepare` made (never any other file), and the private
    temporary folder once it is empty: a process that ends without running its exit handlers
    (the application's embedded engine) leaves nothing behind."""
    global _temp_dir
    for p in paths:
        folder = os.path.dirname(str(p or ""))
        if _temp_dir and folder.startswith(_temp_dir + "/"):
            for victim in (p, folder):
                try:
                    (os.rmdir if victim == folder else os.unlink)(victim)
                except OSError:
                    pass
    with _temp_lock:
        if _temp_dir:
            try:
                os.rmdir(_temp_dir)
                _temp_dir = None
            except OSError:
                pass


def _refused(error):
    tqutils.log_error("Recipe refused: %s" % error)
    return Recipe(malware_appid=None, useful_for_current_product=False, profiles={}, autorun={},
                  error=error, products=[])


def dropin(data_path, sig_path):
    """Tests a prepared recipe and, when it is trusted, useful and not revoked, keeps it in the
    drop-in folder and reloads the catalog. Answers the parsed recipe."""
    try:
        data = _read_part(data_path, container.MAX_DATA_BYTES)
        sig = _read_part(sig_path, signatures.MAX_SIGNATURE_FILE)
        signatures.verify(data, sig)
        parsed = catalog.parse(data)
    except OSError as e:
        return _refused("Cannot read the recipe: %s" % (e.strerror or e))
    except (container.ContainerError, signatures.SignatureError, catalog.CatalogError) as e:
        return _refused(str(e))
    finally:
        _discard_prepared(data_path, sig_path)
    revoked = profiles.revoked_ids()
    ids = list(parsed.profiles) + ([parsed.autorun["appid"]] if parsed.autorun.get("appid") else [])
    malware = next((a for a in ids if a in revoked), None)
    useful = (constants.PRODUCT_ID in parsed.products
              and any(p.is_for_current_product for p in parsed.profiles.values()))
    recipe = Recipe(malware_appid=malware, useful_for_current_product=bool(useful and not malware),
                    profiles=parsed.profiles, autorun=parsed.autorun, error=None,
                    products=parsed.products)
    if malware is not None:
        tqutils.log_error("Recipe refused: \u201c%s\u201d has been revoked" % malware)
        return recipe
    if useful:
        folder = profiles.dropin_dir()
        tqutils.makedirs(folder, 0o700)
        name = hashlib.sha256(data).hexdigest()[:24] + ".q9p"
        tqutils.write_file_atomically(os.path.join(folder, name),
                                      container.pack(data, sig), 0o600)
        profiles.reload()
    return recipe


def feed_url(url):
    """The feed's address: the one given (the application's "TrlURL" default), else the "TrlURL"
    of the engine's settings file; none when neither is set (no feed is fetched then)."""
    if url:
        return str(url)
    from ..api import TamarackConfig
    return TamarackConfig.tamarackConfigSettings().get("TrlURL") or ""


def update_feed(url=None):
    """Fetches the feed; when it is signed by a trusted key, checks out and differs from the one
    kept, it replaces it and the catalog reloads. Answers whether the recipe set changed. Two
    updates never run at once; any failure keeps the feed that was there."""
    url = feed_url(url)
    if not url:
        tqutils.log("No recipe feed address is set; the recipes were not updated")
        return False
    if not url.startswith(("https://", "http://")):
        tqutils.log_error("Not updating the recipes from \u201c%s\u201d: not a web address" % url)
        return False
    with _update_lock:
        try:
            req = urllib.request.Request(url, headers={"User-Agent": USER_AGENT})
            with urllib.request.urlopen(req, timeout=FEED_TIMEOUT) as resp:
                body = resp.read(container.MAX_FILE_BYTES + 1)
        except (urllib.error.URLError, OSError, ValueError) as e:
            tqutils.log_error("Cannot fetch the recipe feed %s: %s" % (url, e))
            return False
        if len(body) > container.MAX_FILE_BYTES:
            tqutils.log_error("The recipe feed %s is too large; the recipes were kept" % url)
            return False
        # Tested in memory and written in one step: another process updating at the same
        # time never swaps a file under the test.
        try:
            data, sig = container.members_of(body)
            signatures.verify(data, sig)
            catalog.parse(data)
        except (container.ContainerError, signatures.SignatureError, catalog.CatalogError) as e:
            tqutils.log_error("The recipe feed from %s was refused: %s" % (url, e))
            return False
        target = profiles.online_file_path()
        tqutils.makedirs(os.path.dirname(target), 0o700)
        try:
            with open(target, "rb") as f:
                same = f.read() == body
        except OSError:
            same = False
        if same:
            os.utime(target)
            return False
        try:
            tqutils.write_file_atomically(target, body, 0o600)
        except OSError as e:
            tqutils.log_error("Cannot keep the recipe feed in %s: %s" % (target, e))
            return False
        return profiles.reload()
