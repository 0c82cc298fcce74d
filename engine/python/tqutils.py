"""Shared helpers of the Tamarack engine and its command-line tools.

The application's engine bridge imports this module first and sets `TQ_ROOT` to the product
root (the folder that holds "bin" and "lib"). The command-line tools set it from their own
location. Everything else here is plain helpers: folders, configuration, Windows command-line
splitting and logging.
"""

import os
import pwd
import sys
import syslog

# The product root; set by the engine bridge (and by the tools) before any engine class is used.
TQ_ROOT = os.environ.get("TQ_ROOT", "")

PRODUCT_NAME = "Tamarack"
PRODUCT_VERSION = "1.0.0"

# Bottles written by this engine carry this format version; older ones are not up to date.
BOTTLE_FORMAT_VERSION = 1


def root():
    """The product root, from the module attribute, else the environment, else our own place."""
    if TQ_ROOT:
        return TQ_ROOT
    env = os.environ.get("TQ_ROOT")
    if env:
        return env
    # <root>/lib/python/tqutils.py
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def tool_path(name):
    return os.path.join(root(), "bin", name)


# ---------------------------------------------------------------------------------------------
# Folders

def _xdg(var, fallback):
    value = os.environ.get(var, "")
    if value and os.path.isabs(value):
        return value
    return os.path.join(home_dir(), fallback)


def home_dir():
    home = os.environ.get("HOME", "")
    if home and os.path.isdir(home):
        return home
    try:
        return pwd.getpwuid(os.getuid()).pw_dir
    except KeyError:
        return "/"


def bottle_dir():
    """The folder of the user's bottles: `TQ_BOTTLE_PATH`, else the product's data folder."""
    value = os.environ.get("TQ_BOTTLE_PATH", "")
    if value:
        return os.path.abspath(value)
    return os.path.join(_xdg("XDG_DATA_HOME", ".local/share"), PRODUCT_NAME, "Bottles")


def managed_bottle_dirs():
    """The folders of managed (published) bottles, from `TQ_MANAGED_BOTTLE_PATH` (":"-separated)."""
    value = os.environ.get("TQ_MANAGED_BOTTLE_PATH", "")
    dirs = []
    for part in value.split(":"):
        if part and os.path.isabs(part):
            part = os.path.abspath(part)
            if part not in dirs:
                dirs.append(part)
    return dirs


def config_dir():
    return os.path.join(_xdg("XDG_CONFIG_HOME", ".config"), PRODUCT_NAME)


def state_dir():
    """The engine's state that outlives one process (the XDG state folder)."""
    return os.path.join(_xdg("XDG_STATE_HOME", ".local/state"), PRODUCT_NAME)


def template_cache_dir():
    """Where pristine template prefixes are kept: `TQ_TEMPLATE_CACHE`, else the user's cache."""
    value = os.environ.get("TQ_TEMPLATE_CACHE", "")
    if value:
        return os.path.abspath(value)
    return os.path.join(_xdg("XDG_CACHE_HOME", ".cache"), "tamarack", "templates")


def wine_user_name():
    """The name of the Windows user folder that Wine makes in a prefix (C:\\users\\<name>)."""
    for var in ("WINEUSERNAME", "USER", "LOGNAME"):
        value = os.environ.get(var, "")
        if value and "/" not in value and "\\" not in value:
            return value
    try:
        return pwd.getpwuid(os.getuid()).pw_name
    except KeyError:
        return "user"


def makedirs(path, mode=0o755):
    try:
        os.makedirs(path, mode)
    except FileExistsError:
        if not os.path.isdir(path):
            raise


def write_file_atomically(path, data, mode=0o644):
    """Writes bytes to a temporary file in the same folder and renames it into place."""
    folder = os.path.dirname(path) or "."
    base = os.path.basename(path)
    tmp = os.path.join(folder, ".%s.%d.tmp" % (base, os.getpid()))
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, mode)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


# ---------------------------------------------------------------------------------------------
# Logging: failures always go to the system log; diagnostics only with TQ_LOG, TQ_DEBUGMSG or DEBUG.

def log_enabled():
    return any(v in os.environ for v in ("TQ_LOG", "TQ_DEBUGMSG", "DEBUG"))


def log_error(message):
    message = message.rstrip("\n")
    try:
        syslog.syslog(syslog.LOG_ERR, message)
    except Exception:
        pass
    if log_enabled():
        sys.stderr.write("tamarack-engine: %s\n" % message)


def log(message):
    if log_enabled():
        sys.stderr.write("tamarack-engine: %s\n" % message.rstrip("\n"))


# ---------------------------------------------------------------------------------------------
# Windows command lines

def cmdline_to_argv(cmdline):
    """Splits a Windows command line the way CommandLineToArgvW does.

    The first word ends at the first white space outside double quotes and takes no escapes;
    in later words 2n backslashes before a quote give n backslashes and toggle quoting, 2n+1 give
    n backslashes and a literal quote, and a doubled quote inside quotes is a literal quote.
    """
    if cmdline is None:
        return []
    s = str(cmdline)
    argv = []
    i, n = 0, len(s)
    while i < n and s[i] in " \t":
        i += 1
    if i >= n:
        return []
    # Program name.
    word = []
    if s[i] == '"':
        i += 1
        while i < n and s[i] != '"':
            word.append(s[i])
            i += 1
        i += 1
    else:
        while i < n and s[i] not in " \t":
            word.append(s[i])
            i += 1
    argv.append("".join(word))
    while True:
        while i < n and s[i] in " \t":
            i += 1
        if i >= n:
            break
        word = []
        quoted = False
        while i < n:
            c = s[i]
            if c == "\\":
                j = i
                while j < n and s[j] == "\\":
                    j += 1
                count = j - i
                if j < n and s[j] == '"':
                    word.append("\\" * (count // 2))
                    if count % 2:
                        word.append('"')
                        i = j + 1
                    else:
                        i = j
                else:
                    word.append("\\" * count)
                    i = j
                continue
            if c == '"':
                if quoted and i + 1 < n and s[i + 1] == '"':
                    word.append('"')
                    i += 2
                    continue
                quoted = not quoted
                i += 1
                continue
            if c in " \t" and not quoted:
                break
            word.append(c)
            i += 1
        argv.append("".join(word))
    return argv


def argv_to_cmdline(argv):
    """Joins words into a Windows command line that `cmdline_to_argv` splits back."""
    parts = []
    for index, arg in enumerate(argv):
        arg = str(arg)
        if index == 0:
            parts.append('"%s"' % arg if (not arg or any(c in arg for c in " \t")) else arg)
            continue
        if arg and not any(c in arg for c in ' \t"'):
            parts.append(arg)
            continue
        out = ['"']
        backslashes = 0
        for c in arg:
            if c == "\\":
                backslashes += 1
                continue
            if c == '"':
                out.append("\\" * (backslashes * 2 + 1))
                out.append('"')
            else:
                out.append("\\" * backslashes)
                out.append(c)
            backslashes = 0
        out.append("\\" * (backslashes * 2))
        out.append('"')
        parts.append("".join(out))
    return " ".join(parts)


def windows_or_unix_dirname(path):
    """The folder part of a Windows or Unix path; "" for a bare name."""
    if not path:
        return ""
    p = str(path)
    cut = max(p.rfind("\\"), p.rfind("/"))
    if cut < 0:
        # "C:name" has the drive as its folder.
        if len(p) >= 2 and p[1] == ":" and p[0].isalpha():
            return p[:2]
        return ""
    folder = p[:cut]
    if folder == "":
        return p[0]
    if len(folder) == 2 and folder[1] == ":" and folder[0].isalpha():
        return folder + p[cut]
    return folder

