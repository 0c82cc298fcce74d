"""Running Wine in a bottle: the loader, the environment, the bottle's wineserver, path mapping."""

import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

import tqutils

# Wine's own menu writer must never run for our bottles (we write our own menu lists); the Mono
# and Gecko installers would prompt while a prefix is created or updated.
MENUBUILDER_OFF = "winemenubuilder.exe=d"
NO_MONO_GECKO = "mscoree,mshtml="

_loader_cache = None


def _own_bin_dir():
    return os.path.realpath(os.path.join(tqutils.root(), "bin"))


def _which_outside_our_bin(name):
    ours = _own_bin_dir()
    path = [p for p in os.environ.get("PATH", "").split(":")
            if p and os.path.realpath(p) != ours]
    return shutil.which(name, path=":".join(path) or None)


def wine_loader():
    """(loader path, extra environment) of the system's Wine, never our own `wine` wrapper."""
    global _loader_cache
    override = os.environ.get("TQ_WINE_LOADER", "")
    if override:
        return override, {}
    if _loader_cache is None:
        if os.access("/usr/lib/wine/wine", os.X_OK):
            _loader_cache = ("/usr/lib/wine/wine", {})
        elif os.access("/usr/lib/wine/wine64", os.X_OK):
            # Debian's 64-bit-only install: the loader needs to know itself for child processes.
            _loader_cache = ("/usr/lib/wine/wine64", {"WINELOADER": "/usr/lib/wine/wine64"})
        else:
            found = _which_outside_our_bin("wine64") or _which_outside_our_bin("wine")
            _loader_cache = (found, {}) if found else (None, {})
    if not _loader_cache[0]:
        raise WineError("Wine is not installed (no wine loader was found).")
    return _loader_cache


def wineserver_path():
    override = os.environ.get("TQ_WINESERVER", "")
    if override:
        return override
    if os.access("/usr/lib/wine/wineserver", os.X_OK):
        return "/usr/lib/wine/wineserver"
    found = _which_outside_our_bin("wineserver")
    if not found:
        raise WineError("Wine is not installed (no wineserver was found).")
    return found


_version_cache = None


def wine_version():
    """The Wine version text, such as "wine-8.0 (Debian 8.0~repack-4)"."""
    global _version_cache
    if _version_cache is None:
        loader, extra = wine_loader()
        env = dict(os.environ)
        env.update(extra)
        try:
            out = subprocess.run([loader, "--version"], env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60, check=False)
        except OSError as e:
            raise WineError("Wine could not be started: %s" % e.strerror)
        text = out.stdout.decode("utf-8", "replace").strip()
        if out.returncode != 0 or not text:
            raise WineError("Wine could not be started: %s"
                            % out.stderr.decode("utf-8", "replace").strip())
        _version_cache = text
    return _version_cache


class WineError(Exception):
    pass


def wine_env(prefix, debug=None, wineboot=False, base=None, extra=None):
    """The environment for a Wine process of the bottle at `prefix`."""
    env = dict(os.environ if base is None else base)
    loader, loader_env = wine_loader()
    env.update(loader_env)
    env["WINEPREFIX"] = prefix
    if debug is not None:
        env["WINEDEBUG"] = debug
    elif "WINEDEBUG" not in env:
        env["WINEDEBUG"] = "-all"
    overrides = [MENUBUILDER_OFF]
    if wineboot:
        overrides.insert(0, NO_MONO_GECKO)
    user = env.get("WINEDLLOVERRIDES", "")
    # Ours come last so that they win over the same names in the caller's list.
    env["WINEDLLOVERRIDES"] = ";".join([p for p in [user] if p] + overrides)
    # Variables that belong to the launching tool, not to Windows programs.
    env.pop("TQ_LAUNCH_NOTIFY_SOCKET", None)
    if extra:
        env.update(extra)
    return env


def with_default_signals(command):
    """The command, started with every signal unblocked and at its default.

    A child inherits its parent thread's signal mask. Inside Tamarack the engine runs on
    threads that block the termination signals (they belong to the X server thread), and
    Python's subprocess resets no mask: without this, Wine and its wineserver could not be
    ended with SIGTERM. env --default-signal resets them and executes the command in the same
    process.
    """
    command = list(command)
    if signal.pthread_sigmask(signal.SIG_BLOCK, []):
        env = shutil.which("env") or "/usr/bin/env"
        if os.access(env, os.X_OK):
            return [env, "--default-signal"] + command
    return command


def wine_command(args):
    loader, _ = wine_loader()
    return with_default_signals([loader] + list(args))


class Completed(object):
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr


def run_captured(command, env, timeout=None, cwd=None):
    """Runs a command and answers its status and output once the command itself has ended.

    The output goes through temporary files, not pipes: Wine starts helper processes (explorer,
    rpcss, ...) that inherit the output and outlive the command, and a pipe would stay open
    until they end.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err)
        try:
            status = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        out.seek(0)
        err.seek(0)
        return Completed(status, out.read(), err.read())


def run_wine(prefix, args, timeout=None, debug=None, wineboot=False, cwd=None, env_extra=None,
             base=None):
    """Runs `wine args...` in the bottle and waits; answers status and output."""
    env = wine_env(prefix, debug=debug, wineboot=wineboot, extra=env_extra, base=base)
    return run_captured(wine_command(args), env, timeout=timeout, cwd=cwd)


def run_wineserver(prefix, args, timeout=60):
    env = wine_env(prefix)
    try:
        return run_captured(with_default_signals([wineserver_path()] + list(args)), env,
                            timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def _server_socket_candidates(prefix):
    try:
        st = os.stat(prefix)
    except OSError:
        return []
    leaf = "server-%x-%x" % (st.st_dev, st.st_ino)
    dirs = []
    # Debian keeps the server folder named in the prefix's "wineserver" file.
    try:
        with open(os.path.join(prefix, "wineserver"), "r", encoding="ascii") as f:
            name = f.read().strip()
        if name and "/" not in name and name not in (".", ".."):
            dirs.append(os.path.join("/tmp", name))
    except (OSError, UnicodeDecodeError):
        pass
    dirs.append("/tmp/.wine-%d" % os.getuid())
    return [os.path.join(d, leaf, "socket") for d in dirs]


def _lock_held(path):
    """True when a process holds a lock on the file (asked without taking one)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        flock = struct.pack("hh4xqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 0, 0, 0)
        answer = fcntl.fcntl(fd, fcntl.F_GETLK, flock)
        return struct.unpack("hh4xqqi4x", answer)[0] != fcntl.F_UNLCK
    except OSError:
        return False
    finally:
        os.close(fd)


def server_running(prefix):
    """True while a wineserver serves the bottle at `prefix`: its socket accepts a connection,
    or it still holds its lock. An ending server closes its socket first and writes the
    registry files after, so the bottle's files are current only once the lock is free."""
    for path in _server_socket_candidates(prefix):
        if os.path.exists(path):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.settimeout(2.0)
                s.connect(path)
                return True
            except OSError:
                pass
            finally:
                s.close()
        if _lock_held(os.path.join(os.path.dirname(path), "lock")):
            return True
    return False


def wait_server_exit(prefix, timeout):
    """Waits up to `timeout` seconds for the bottle's wineserver to end; True when it did."""
    if not server_running(prefix):
        return True
    result = run_wineserver(prefix, ["-w"], timeout=timeout)
    if result is None:
        return not server_running(prefix)
    deadline = time.monotonic() + 5
    while server_running(prefix) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not server_running(prefix)


_bottle_locks = {}
_bottle_locks_guard = threading.Lock()


def bottle_lock(prefix):
    """The lock, per bottle and process, held while the bottle is ended or its registry is read
    through Wine, so that the two never overlap."""
    key = os.path.realpath(prefix)
    with _bottle_locks_guard:
        return _bottle_locks.setdefault(key, threading.RLock())


def quit_bottle(prefix, session_timeout=60, grace=10):
    """Ends the bottle's Windows session the way Windows shuts down.

    Programs are asked to end their session; when one refuses, the bottle keeps running and the
    answer is False. Otherwise whatever still runs `grace` seconds after the session ended
    (programs without windows) is stopped, as Windows does, and the wineserver is waited for.
    """
    with bottle_lock(prefix):
        if not server_running(prefix):
            return True
        try:
            result = run_wine(prefix, ["wineboot", "--end-session", "--shutdown"],
                              timeout=session_timeout)
        except subprocess.TimeoutExpired:
            return False
        if result.returncode != 0:
            return False
        if wait_server_exit(prefix, grace):
            return True
        return kill_bottle(prefix)


def kill_bottle(prefix, wait=30):
    """Kills every process of the bottle and waits for its wineserver to end."""
    with bottle_lock(prefix):
        if not server_running(prefix):
            return True
        run_wineserver(prefix, ["-k"], timeout=wait)
        return wait_server_exit(prefix, wait)


# ---------------------------------------------------------------------------------------------
# Paths between the bottle's drives and the host

def _drive_map(prefix):
    """{"c": "/abs/prefix/drive_c", "z": "/", ...} from the bottle's dosdevices links."""
    drives = {}
    folder = os.path.join(prefix, "dosdevices")
    try:
        names = os.listdir(folder)
    except OSError:
        names = []
    for name in names:
        if len(name) == 2 and name[1] == ":" and name[0].isalpha():
            target = os.path.join(folder, name)
            try:
                real = os.path.realpath(target)
            except OSError:
                continue
            if os.path.isdir(real):
                drives[name[0].lower()] = real
    if "c" not in drives and os.path.isdir(os.path.join(prefix, "drive_c")):
        drives["c"] = os.path.realpath(os.path.join(prefix, "drive_c"))
    return drives


def windows_to_unix(prefix, wpath):
    """Maps "C:\\x\\y" to the host path inside the bottle; None when the drive is unknown."""
    if not wpath:
        return None
    p = str(wpath).replace("/", "\\")
    if p.startswith("\\\\?\\"):
        p = p[4:]
    if len(p) < 2 or p[1] != ":" or not p[0].isalpha():
        return None
    root = _drive_map(prefix).get(p[0].lower())
    if root is None:
        return None
    parts = [part for part in p[2:].split("\\") if part and part != "."]
    path = root
    for part in parts:
        if part == "..":
            path = os.path.dirname(path) if path != root else path
            continue
        # Windows names are case-insensitive: take an existing entry in any letter case.
        candidate = os.path.join(path, part)
        if not os.path.lexists(candidate):
            try:
                for entry in os.listdir(path):
                    if entry.lower() == part.lower():
                        candidate = os.path.join(path, entry)
                        break
            except OSError:
                pass
        path = candidate
    return path


def unix_to_windows(prefix, path):
    """Maps a host path to the Windows path a program in the bottle sees (longest drive match)."""
    real = os.path.realpath(path)
    best = None
    for letter, root in _drive_map(prefix).items():
        if real == root or real.startswith(root.rstrip("/") + "/"):
            if best is None or len(root) > len(best[1]):
                best = (letter, root)
    if best is None:
        return None
    rest = real[len(best[1]):].strip("/")
    return "%s:\\%s" % (best[0].upper(), rest.replace("/", "\\"))
