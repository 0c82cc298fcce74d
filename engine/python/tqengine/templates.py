"""Bottle templates and the pristine prefix kept for each.

A new bottle is a copy of a pristine prefix of its template. The pristine prefix is made once per
Wine version (wineboot, then the template's Windows version) in the template cache and reused, so
creating a bottle costs a file copy instead of a full wineboot.
"""

import fcntl
import json
import os
import re
import shutil
import subprocess
import time

import tqutils
from . import fileops, registry, winerun

# id -> (display name, Windows version given to winecfg for a 64-bit prefix, sort position)
TEMPLATES = {
    "winxp": ("Windows XP", "winxp64", 10),
    "win7": ("Windows 7", "win7", 20),
    "win10": ("Windows 10", "win10", 30),
}
TEMPLATE_ORDER = ["winxp", "win7", "win10"]

# Document types that Wine's own programs open. Wine registers their classes (notepad for
# "txtfile", its browser for "htmlfile" and "xmlfile") but leaves the extensions to the host
# desktop, so a document of these types opened in a bottle found no program (error 31).
WINE_DOCUMENT_TYPES = (
    (".txt", "txtfile"),
    (".htm", "htmlfile"),
    (".html", "htmlfile"),
    (".xml", "xmlfile"),
)

MARKER = ".tq-template.json"
# Raised whenever what a template build puts into the prefix changes, so that prefixes built
# before are built again.
BUILD_REVISION = 2
BUILD_TIMEOUT = 900


class TemplateError(Exception):
    pass


def is_template(template_id):
    return template_id in TEMPLATES


def display_name(template_id):
    entry = TEMPLATES.get(template_id)
    return entry[0] if entry else str(template_id)


def sort_key(template_id):
    entry = TEMPLATES.get(template_id)
    if entry is None:
        return [1000, str(template_id)]
    return [entry[2], entry[0]]


def _cache_key():
    version = winerun.wine_version()
    loader, _ = winerun.wine_loader()
    key = re.sub(r"[^A-Za-z0-9.+_-]+", "_", version).strip("_")
    arch = "win64" if loader.endswith("64") or os.path.exists("/usr/lib/wine/wine64") else "wine"
    return "%s-%s" % (key, arch)


def cache_folder():
    return os.path.join(tqutils.template_cache_dir(), _cache_key())


def pristine_path(template_id):
    return os.path.join(cache_folder(), template_id)


def is_ready(template_id):
    try:
        with open(os.path.join(pristine_path(template_id), MARKER), "r", encoding="utf-8") as f:
            marker = json.load(f)
    except (OSError, ValueError):
        return False
    return isinstance(marker, dict) and marker.get("revision") == BUILD_REVISION


def _tail(data, lines=8):
    text = data.decode("utf-8", "replace") if isinstance(data, bytes) else (data or "")
    return "\n".join(text.strip().splitlines()[-lines:])


def _detach_home_links(prefix):
    """Turns the user folders that wineboot linked into the builder's home into real folders.

    The pristine prefix is shared by every bottle made from it and must not point into the home
    folder of whoever built it (nor leave links out of the bottle in archives).
    """
    users = os.path.join(prefix, "drive_c", "users")
    real_prefix = os.path.realpath(prefix)
    for dirpath, dirnames, filenames in os.walk(users):
        for name in list(dirnames) + list(filenames):
            path = os.path.join(dirpath, name)
            if not os.path.islink(path):
                continue
            target = os.path.realpath(path)
            if target == real_prefix or target.startswith(real_prefix + "/"):
                continue
            os.unlink(path)
            os.mkdir(path, 0o755)
            if name in dirnames:
                dirnames.remove(name)


def _add_wine_document_types(prefix, display, base, env_extra):
    """Gives the extensions of Wine's own document classes their class, where the prefix has
    the class but not the extension."""
    reg = registry.load(prefix, live=False)
    lines = []
    for ext, progid in WINE_DOCUMENT_TYPES:
        if reg.classes_key(ext) is None and reg.class_subkeys(progid + "\\shell"):
            lines.append('[HKEY_LOCAL_MACHINE\\Software\\Classes\\%s]\n@="%s"\n' % (ext, progid))
    if not lines:
        return
    reg_file = os.path.join(prefix, "drive_c", "tq-document-types.reg")
    with open(reg_file, "w", encoding="utf-8") as f:
        f.write("REGEDIT4\n\n" + "\n".join(lines))
    try:
        result = winerun.run_wine(prefix, ["regedit", "/S", "C:\\tq-document-types.reg"],
                                  timeout=BUILD_TIMEOUT, wineboot=True, base=base,
                                  env_extra=env_extra)
    finally:
        os.unlink(reg_file)
    if result.returncode != 0 or not winerun.wait_server_exit(prefix, BUILD_TIMEOUT):
        raise TemplateError("Wine failed to prepare the document types of the %s template: %s"
                            % (display, _tail(result.stderr)))


def _build(template_id, dest_parent):
    display, winver, _ = TEMPLATES[template_id]
    work = os.path.join(dest_parent, ".build-%s-%d-%d" % (template_id, os.getpid(),
                                                          int(time.time() * 1000)))
    os.mkdir(work, 0o755)
    try:
        env_extra = {"WINEARCH": "win64"}
        # wineboot needs no display; without one it shows no progress window.
        base = dict(os.environ)
        base.pop("DISPLAY", None)
        base.pop("WAYLAND_DISPLAY", None)
        try:
            result = winerun.run_wine(work, ["wineboot", "-i"], timeout=BUILD_TIMEOUT,
                                      wineboot=True, base=base, env_extra=env_extra)
        except subprocess.TimeoutExpired:
            raise TemplateError("Wine did not finish preparing the %s template in time." % display)
        if result.returncode != 0:
            raise TemplateError("Wine failed to prepare the %s template: %s"
                                % (display, _tail(result.stderr)))
        # Every template sets the version it names: Wine's default differs between releases.
        result = winerun.run_wine(work, ["winecfg", "-v", winver], timeout=BUILD_TIMEOUT,
                                  wineboot=True, base=base, env_extra=env_extra)
        if result.returncode != 0:
            raise TemplateError("Wine failed to set the Windows version of the %s template: %s"
                                % (display, _tail(result.stderr)))
        # The registry reaches the disk when the wineserver ends.
        if not winerun.wait_server_exit(work, BUILD_TIMEOUT):
            raise TemplateError("Wine did not finish preparing the %s template in time." % display)
        if not os.path.isfile(os.path.join(work, "system.reg")):
            raise TemplateError("Wine failed to prepare the %s template: %s"
                                % (display, _tail(result.stderr)))
        _add_wine_document_types(work, display, base, env_extra)
        _detach_home_links(work)
        try:
            os.unlink(os.path.join(work, "wineserver"))
        except FileNotFoundError:
            pass
        marker = {"template": template_id, "wine_version": winerun.wine_version(),
                  "revision": BUILD_REVISION,
                  "built": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}
        with open(os.path.join(work, MARKER), "w", encoding="utf-8") as f:
            json.dump(marker, f)
        return work
    except BaseException:
        winerun.kill_bottle(work, wait=10)
        fileops.remove_tree(work)
        raise


def ensure_pristine(template_id):
    """The pristine prefix of the template, built first when there is none yet.

    Several processes may ask at once; a lock file lets one build while the others wait.
    """
    if template_id not in TEMPLATES:
        raise TemplateError("There is no bottle template named \u201c%s\u201d." % template_id)
    path = pristine_path(template_id)
    if is_ready(template_id):
        return path
    parent = cache_folder()
    tqutils.makedirs(parent)
    lock_path = os.path.join(parent, ".%s.lock" % template_id)
    with open(lock_path, "a+") as lock:
        fcntl.flock(lock.fileno(), fcntl.LOCK_EX)
        if is_ready(template_id):
            return path
        if os.path.lexists(path):
            # A build that died half way.
            fileops.remove_tree(path)
        work = _build(template_id, parent)
        os.rename(work, path)
    return path


def cached_templates():
    """Ids of the templates whose pristine prefix exists for the running Wine version."""
    return [t for t in TEMPLATE_ORDER if is_ready(t)]


def drop_cache():
    shutil.rmtree(cache_folder(), ignore_errors=True)
