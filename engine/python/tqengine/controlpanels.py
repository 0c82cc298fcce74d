"""The control panels of a bottle: Wine's configuration tool and the control-panel applets
(".cpl" files) of the bottle's system folder.

Each entry is a dict with "exe" (the Windows command line that opens it in the bottle), "name",
"description" and "icon" (an ".ico" file in the user's cache folder, or "" when the file has no
icon). The icons stay out of the bottle: a load that ends after the bottle was renamed or deleted
must not bring its old folder back. Wine's own applets get their usual names; an applet that a program installed
is named by its version resource, else by its file name. Wine's placeholder applets without an
icon (Bluetooth, infrared) open nothing and are left out.
"""

import hashlib
import os

import tqutils
from . import pe



def icon_folder():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(tqutils.home_dir(), ".cache")
    return os.path.join(cache, "Tamarack", "controlpanels")

# File name in system32 -> (name, description).
WINE_APPLETS = {
    "winecfg.exe": ("Wine Configuration",
                    "Windows version, libraries, graphics, desktop integration, drives and audio "
                    "of this bottle"),
    "appwiz.cpl": ("Add/Remove Programs", "Install or remove programs of this bottle"),
    "inetcpl.cpl": ("Internet Settings", "Home page, history, security and connections"),
    "joy.cpl": ("Game Controllers", "Test and calibrate joysticks and game pads"),
}


def system_folder(prefix):
    return os.path.join(prefix, "drive_c", "windows", "system32")


def _icon(path):
    """Writes the file's first icon group to the icon folder; its path, or "" without one."""
    try:
        st = os.stat(path)
        key = "%s|%d|%d" % (os.path.realpath(path), st.st_size, int(st.st_mtime))
        name = hashlib.sha1(key.encode("utf-8", "surrogateescape")).hexdigest()[:20] + ".ico"
        folder = icon_folder()
        dest = os.path.join(folder, name)
        if os.path.isfile(dest):
            return dest
        data = pe.icon_file(pe.load(path))
        if not data:
            return ""
        tqutils.makedirs(folder)
        tqutils.write_file_atomically(dest, data)
        return dest
    except (OSError, pe.PEError, ValueError, IndexError):
        return ""


def _description_of(path):
    try:
        return pe.file_description(pe.load(path))
    except (OSError, pe.PEError, ValueError, IndexError):
        return ""


def applets(prefix):
    """The bottle's control panels, sorted by name. Raises OSError when the bottle's system
    folder cannot be read (a damaged bottle)."""
    folder = system_folder(prefix)
    names = os.listdir(folder)
    entries = []
    for file_name in names:
        lower = file_name.lower()
        if lower not in WINE_APPLETS and not lower.endswith(".cpl"):
            continue
        # The name becomes a quoted word of a Windows command line.
        if '"' in file_name:
            continue
        path = os.path.join(folder, file_name)
        if not os.path.isfile(path):
            continue
        known = WINE_APPLETS.get(lower)
        if known:
            name, description = known
        elif pe.is_wine_builtin(path):
            continue
        else:
            description = _description_of(path)
            name = description or os.path.splitext(file_name)[0]
        icon = _icon(path)
        if lower.endswith(".exe"):
            exe = file_name
        else:
            exe = 'control.exe "%s"' % file_name
        entries.append({"exe": exe, "name": name, "description": description, "icon": icon})
    entries.sort(key=lambda e: e["name"].lower())
    return entries
