"""The per-bottle menu and association lists that the application reads.

"desktopdata/tqmenu/tqmenu_macosx.plist" holds the bottle's start menu (the ".lnk" shortcuts of
the common and the user's Start Menu folders) and "desktopdata/tqassoc/tqassoc_macosx.plist" the
file types whose programs the bottle's registry names. Icons go to "desktopdata/icons". The files
are written atomically and only when their content changed, because the application watches
them and rebuilds its launchers on every change.
"""

import fcntl
import hashlib
import os
import plistlib
import re
import shlex

import tqutils
from . import lnk, pe, registry, winerun

MENU_FOLDER = os.path.join("desktopdata", "tqmenu")
MENU_FILE = "tqmenu_macosx.plist"
ASSOC_FOLDER = os.path.join("desktopdata", "tqassoc")
ASSOC_FILE = "tqassoc_macosx.plist"
ICON_FOLDER = os.path.join("desktopdata", "icons")

START_MENU_ROOT = "StartMenu/"
COMMON_START_MENU = ("ProgramData", "Microsoft", "Windows", "Start Menu")
USER_START_MENU = ("AppData", "Roaming", "Microsoft", "Windows", "Start Menu")

MAX_MENU_ENTRIES = 5000
# Programs of the file types that every new bottle has (Wine's own notepad, wordpad, browser,
# ...), programs that are missing, and types that run themselves ("%1") are no associations of
# the bottle's programs.
_SYSTEM_PROGRAM = re.compile(r"^[a-z]:\\windows\\", re.I)


def menu_path(prefix):
    return os.path.join(prefix, MENU_FOLDER, MENU_FILE)


def assoc_path(prefix):
    return os.path.join(prefix, ASSOC_FOLDER, ASSOC_FILE)


def start_menu_folders(prefix):
    """The Start Menu folders of the bottle: the user's first, then the common one."""
    drive = os.path.join(prefix, "drive_c")
    user = os.path.join(drive, "users", tqutils.wine_user_name(), *USER_START_MENU)
    common = os.path.join(drive, *COMMON_START_MENU)
    return [user, common]


def windows_env(prefix):
    user = tqutils.wine_user_name()
    profile = "C:\\users\\%s" % user
    return {
        "systemroot": "C:\\windows", "windir": "C:\\windows", "systemdrive": "C:",
        "programfiles": "C:\\Program Files", "programfiles(x86)": "C:\\Program Files (x86)",
        "commonprogramfiles": "C:\\Program Files\\Common Files", "programdata": "C:\\ProgramData",
        "allusersprofile": "C:\\ProgramData", "userprofile": profile,
        "appdata": profile + "\\AppData\\Roaming", "localappdata": profile + "\\AppData\\Local",
        "public": "C:\\users\\Public", "username": user,
    }


def expand_windows_vars(prefix, text):
    env = windows_env(prefix)
    return re.sub(r"%([^%]+)%", lambda m: env.get(m.group(1).lower(), m.group(0)), text)


def resolve_windows_path(prefix, wpath):
    """Host path of a Windows path in the bottle (variables expanded), or None."""
    if not wpath:
        return None
    return winerun.windows_to_unix(prefix, expand_windows_vars(prefix, wpath.strip().strip('"')))


# ---------------------------------------------------------------------------------------------
# Icons

def _icon_for(prefix, source, index, used):
    """Writes the icon of a Windows file (an ".ico", or an icon group of an executable) to the
    bottle's icon folder; answers (host path, robust path) or (None, None)."""
    path = resolve_windows_path(prefix, source)
    if not path or not os.path.isfile(path):
        return None, None
    try:
        st = os.stat(path)
    except OSError:
        return None, None
    key = "%s|%d|%d|%d" % (os.path.realpath(path), index, st.st_size, int(st.st_mtime))
    name = hashlib.sha1(key.encode("utf-8", "surrogateescape")).hexdigest()[:20] + ".ico"
    folder = os.path.join(prefix, ICON_FOLDER)
    dest = os.path.join(folder, name)
    if not os.path.isfile(dest):
        data = None
        try:
            if path.lower().endswith(".ico"):
                with open(path, "rb") as f:
                    data = f.read(4 * 1024 * 1024)
                if data[:4] != b"\0\0\1\0":
                    data = None
            else:
                data = pe.icon_file(pe.load(path), index)
        except (OSError, pe.PEError, ValueError, IndexError):
            data = None
        if not data:
            return None, None
        tqutils.makedirs(folder)
        tqutils.write_file_atomically(dest, data)
    used.add(name)
    return dest, "%WINEPREFIX%/" + "/".join([ICON_FOLDER.replace(os.sep, "/"), name])


def _sweep_icons(prefix, used):
    folder = os.path.join(prefix, ICON_FOLDER)
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        if name.endswith(".ico") and name not in used:
            try:
                os.unlink(os.path.join(folder, name))
            except OSError:
                pass


# ---------------------------------------------------------------------------------------------
# Menu list

def menu_command(bottle_name, raw_path):
    """The shell command line that starts a menu entry (stored in generated launchers)."""
    return " ".join(shlex.quote(w) for w in (tqutils.tool_path("tqmenu"), "--bottle", bottle_name,
                                              "--start", raw_path))


def _entry_for_shortcut(prefix, bottle_name, path, raw_path, used_icons):
    sc = lnk.read(path)
    entry = {"RawPath": raw_path, "Command": menu_command(bottle_name, raw_path)}
    if sc.target:
        entry["Target"] = sc.target
    if sc.arguments:
        entry["Arguments"] = sc.arguments
    if sc.working_dir:
        entry["WorkingDirectory"] = sc.working_dir
    if sc.description:
        entry["Comment"] = sc.description
    icon, robust = None, None
    if sc.icon_location:
        icon, robust = _icon_for(prefix, sc.icon_location, sc.icon_index, used_icons)
    if icon is None and sc.target:
        icon, robust = _icon_for(prefix, sc.target, 0, used_icons)
    if icon:
        entry["Icon"] = icon
        entry["RobustIcon"] = robust
    return entry


def _scan_folder(prefix, bottle_name, folder, rel, tree, used_icons, budget):
    try:
        entries = sorted(os.scandir(folder), key=lambda e: e.name)
    except OSError:
        return
    for entry in entries:
        if budget[0] <= 0:
            return
        if entry.is_dir(follow_symlinks=False):
            child = tree.setdefault(entry.name + "/", {"Children": {}})
            _scan_folder(prefix, bottle_name, entry.path, rel + [entry.name], child["Children"],
                         used_icons, budget)
        elif entry.is_file(follow_symlinks=False) and entry.name.lower().endswith(".lnk"):
            raw_path = START_MENU_ROOT + "/".join(rel + [entry.name])
            try:
                item = _entry_for_shortcut(prefix, bottle_name, entry.path, raw_path, used_icons)
            except (OSError, lnk.LnkError) as e:
                tqutils.log("Skipping the shortcut %s: %s" % (entry.path, e))
                continue
            tree[entry.name[:-4]] = item
            budget[0] -= 1


def _prune(tree):
    """Drops folders that hold no program."""
    for key in list(tree):
        value = tree[key]
        if key.endswith("/"):
            _prune(value["Children"])
            if not value["Children"]:
                del tree[key]


def build_menu(bottle, used_icons):
    children = {}
    budget = [MAX_MENU_ENTRIES]
    # The common menu first, so that the user's entries of the same name replace its entries.
    for folder in reversed(start_menu_folders(bottle.prefix)):
        _scan_folder(bottle.prefix, bottle.name, folder, [], children, used_icons, budget)
    _prune(children)
    return {bottle.tag: {"Description": bottle.name,
                         "Children": {START_MENU_ROOT: {"Children": children}}}}


def find_raw_path(prefix, raw_path):
    """The shortcut file of a menu entry's "RawPath" (user menu first), or None."""
    if not isinstance(raw_path, str) or not raw_path.startswith(START_MENU_ROOT):
        return None
    parts = raw_path[len(START_MENU_ROOT):].split("/")
    if not parts or any(p in ("", ".", "..") for p in parts):
        return None
    for folder in start_menu_folders(prefix):
        path = os.path.join(folder, *parts)
        # The shortcut must lie inside the menu folder, links included.
        real_folder = os.path.realpath(folder)
        if os.path.isfile(path) and os.path.realpath(path).startswith(real_folder + "/"):
            return path
    return None


# ---------------------------------------------------------------------------------------------
# Association list

def _verb_command(reg, base):
    """(verb, verb name, command) of a class key's default verb, or None."""
    shell = reg.classes_key(base + "\\shell")
    verbs = sorted(reg.class_subkeys(base + "\\shell"))
    if not verbs:
        return None
    preferred = []
    if shell is not None and isinstance(shell.values.get(""), str) and shell.values[""]:
        preferred.append(shell.values[""].lower())
    preferred.append("open")
    order = [v for v in preferred if v in verbs] + [v for v in verbs if v not in preferred]
    for verb in order:
        cmd = reg.classes_key(base + "\\shell\\" + verb + "\\command")
        if cmd is None or not isinstance(cmd.values.get(""), str) or not cmd.values[""]:
            continue
        verb_key = reg.classes_key(base + "\\shell\\" + verb)
        name = verb_key.values.get("") if verb_key is not None else None
        if not isinstance(name, str) or not name:
            name = "&" + verb.capitalize()
        return verb, name, cmd.values[""]
    return None


def _program_name(prefix, reg, program_path, cache):
    if program_path in cache:
        return cache[program_path]
    base = re.split(r"[\\/]", program_path)[-1]
    name = ""
    app = reg.classes_key("applications\\" + base)
    if app is not None and isinstance(app.values.get("friendlyappname"), str):
        name = app.values["friendlyappname"]
    if not name:
        host = resolve_windows_path(prefix, program_path)
        if host and os.path.isfile(host):
            try:
                name = pe.file_description(pe.load(host))
            except (OSError, pe.PEError, ValueError, IndexError):
                name = ""
    if not name:
        name = os.path.splitext(base)[0]
    cache[program_path] = name
    return name


def build_associations(bottle, reg, used_icons):
    prefix = bottle.prefix
    result = {}
    names = {}
    for ext in sorted(reg.class_subkeys("")):
        if not ext.startswith(".") or len(ext) < 2 or len(result) >= MAX_MENU_ENTRIES:
            continue
        key = reg.classes_key(ext)
        progid = key.values.get("") if key is not None else None
        found = None
        app_id = ext
        if isinstance(progid, str) and progid:
            found = _verb_command(reg, progid)
            app_id = progid
        if found is None:
            found = _verb_command(reg, ext)
            app_id = ext
        if found is None:
            continue
        verb, verb_name, command = found
        argv = tqutils.cmdline_to_argv(expand_windows_vars(prefix, command))
        if not argv or "%1" in argv[0] or argv[0].lower() in ("%l", "%*"):
            continue
        program = argv[0]
        if _SYSTEM_PROGRAM.match(program) or ("\\" not in program and "/" not in program):
            continue
        host_program = resolve_windows_path(prefix, program)
        if (not host_program or not os.path.isfile(host_program)
                or pe.is_wine_builtin(host_program)):
            continue
        entry = {"Extension": ext[1:], "Application ID": app_id, "Command": command,
                 "Verb": verb, "Verb Name": verb_name,
                 "Application Name": _program_name(prefix, reg, program, names)}
        cls = reg.classes_key(app_id)
        description = cls.values.get("") if cls is not None else None
        entry["Description"] = (description if isinstance(description, str) and description
                                else "%s File" % ext[1:].upper())
        icon, robust = None, None
        default_icon = reg.classes_key(app_id + "\\defaulticon")
        spec = default_icon.values.get("") if default_icon is not None else None
        if isinstance(spec, str) and spec:
            path, _, index = spec.rpartition(",")
            if not path or not re.match(r"^\s*-?\d+\s*$", index):
                path, index = spec, "0"
            icon, robust = _icon_for(prefix, path, int(index), used_icons)
        if icon is None:
            icon, robust = _icon_for(prefix, program, 0, used_icons)
        if icon:
            entry["Icon"] = icon
            entry["RobustIcon"] = robust
        result[ext] = entry
    return {bottle.tag: {"Description": bottle.name, "Extension Associations/": result}}


# ---------------------------------------------------------------------------------------------

_CONTROL = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff]")


def _clean(value):
    """Makes values storable in a property list: no control characters, no undecodable names."""
    if isinstance(value, str):
        return _CONTROL.sub("\ufffd", value)
    if isinstance(value, dict):
        return {_clean(k): _clean(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_clean(v) for v in value]
    return value


def _plist(value):
    return plistlib.dumps(_clean(value), fmt=plistlib.FMT_XML, sort_keys=True)


def _write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    try:
        # One level only, below the list folder: nothing above it is ever made again.
        os.mkdir(os.path.dirname(path), 0o755)
    except FileExistsError:
        pass
    except FileNotFoundError:
        return False    # the bottle was deleted meanwhile
    tqutils.write_file_atomically(path, data)
    return True


def update_bottle(bottle, live=None, coalesce=False):
    """Scans the bottle and writes its menu and association lists; answers (menu, assoc).

    A bottle the user cannot write (a managed one) is scanned but nothing is written. With
    `coalesce`, the call returns None at once when another update is already waiting to start:
    that one scans after everything that happened so far.
    """
    if not bottle.writable:
        used_icons = set()
        menu = build_menu(bottle, used_icons)
        assoc = build_associations(bottle, registry.load(bottle.prefix, live=live), used_icons)
        return menu, assoc
    folder = os.path.join(bottle.prefix, "desktopdata")
    try:
        # Only the list folder is made: a bottle deleted meanwhile must not come back.
        os.mkdir(folder, 0o755)
    except FileExistsError:
        pass
    except FileNotFoundError:
        return None
    flags = os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW
    waiting = os.open(os.path.join(folder, ".tq-update-waiting.lock"), flags, 0o644)
    running = None
    try:
        try:
            fcntl.flock(waiting, fcntl.LOCK_EX | (fcntl.LOCK_NB if coalesce else 0))
        except BlockingIOError:
            return None
        running = os.open(os.path.join(folder, ".tq-update.lock"), flags, 0o644)
        # One update at a time per bottle, each scanning after it got the lock: the last file
        # written is always the one of the latest scan.
        fcntl.flock(running, fcntl.LOCK_EX)
        fcntl.flock(waiting, fcntl.LOCK_UN)
        used_icons = set()
        menu = build_menu(bottle, used_icons)
        assoc = build_associations(bottle, registry.load(bottle.prefix, live=live), used_icons)
        _write_if_changed(menu_path(bottle.prefix), _plist(menu))
        _write_if_changed(assoc_path(bottle.prefix), _plist(assoc))
        _sweep_icons(bottle.prefix, used_icons)
    finally:
        os.close(waiting)
        if running is not None:
            os.close(running)
    return menu, assoc


# ---------------------------------------------------------------------------------------------
# Shortcuts made for the user (Run Command's "create icon")

_BAD_FILE_CHARS = re.compile(r'[\\/:*?"<>|\x00-\x1f]')


def _resolve_target(prefix, word):
    if word.startswith("/"):
        return winerun.unix_to_windows(prefix, word) if os.path.exists(word) else None
    if len(word) >= 3 and word[1] == ":" and word[2] in "\\/":
        host = winerun.windows_to_unix(prefix, word)
        return word if host and os.path.exists(host) else None
    # A bare program name: Windows looks in the system folders.
    for folder in ("C:\\windows\\system32", "C:\\windows"):
        for candidate in (word, word + ".exe"):
            wpath = folder + "\\" + candidate
            host = winerun.windows_to_unix(prefix, wpath)
            if host and os.path.isfile(host):
                return wpath
    return None


def create_shortcut(bottle, command, name, folder):
    """Writes "<name>.lnk" for a Windows command line into a Windows folder of the bottle."""
    argv = tqutils.cmdline_to_argv(command)
    if not argv:
        raise ValueError("The command is empty.")
    target = _resolve_target(bottle.prefix, argv[0])
    if target is None:
        raise FileNotFoundError("%s: No such file or directory" % argv[0])
    arguments = tqutils.argv_to_cmdline(["x"] + argv[1:])[2:] if len(argv) > 1 else ""
    safe = _BAD_FILE_CHARS.sub("_", name or "").strip(" .")
    if not safe:
        safe = os.path.splitext(re.split(r"[\\/]", target)[-1])[0] or "Program"
    host_folder = resolve_windows_path(bottle.prefix, folder)
    if host_folder is None:
        raise FileNotFoundError("%s: No such file or directory" % folder)
    real_drive = os.path.realpath(bottle.system_drive)
    real_folder = os.path.realpath(host_folder)
    if not (real_folder == real_drive or real_folder.startswith(real_drive + "/")):
        raise PermissionError("Shortcuts can only be made inside the bottle.")
    tqutils.makedirs(host_folder)
    workdir = tqutils.windows_or_unix_dirname(target)
    data = lnk.build(target, arguments=arguments, working_dir=workdir, icon_location=target)
    path = os.path.join(host_folder, safe + ".lnk")
    tqutils.write_file_atomically(path, data)
    update_bottle(bottle)
    return path
