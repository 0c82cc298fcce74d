"""The command-line tools: `tqbottle`, `tqstart`, `tqmenu` and the `wine` wrapper.

Each tool writes its failures to standard error as "<tool>: <reason>" and exits with status 1
(a program it ran gives its own exit status). Two texts are fixed because the application looks
for them: a document that no program of the bottle opens gives "... (error 31)", and a program or
document that does not exist gives "... No such file or directory".
"""

import os
import re
import select
import signal
import subprocess
import sys
import time

import tqutils
from . import altloader, bottles, desktopdata, launchnotify, leftovers, lnk, registry, session, templates, winerun

REFRESH_WAIT = 20
RELAY_DRAIN = 0.3
EXECUTABLE_EXTS = {"exe", "com", "bat", "cmd", "msi", "lnk", "pif", "scr", "cpl"}
DIRECT_EXTS = {"exe", "com", "bat", "cmd"}
_URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]+:")


class UsageError(Exception):
    pass


class ToolError(Exception):
    pass


class Options(object):
    FLAGS = {"--wait-children", "--untrusted", "--new-console", "--verbose", "--force",
             "--install", "--create", "--delete", "--default", "--list", "--templates",
             "--no-default"}
    VALUES = {"--bottle", "--scope", "--tq-log", "--debugmsg", "--workdir", "--enable-alt-loader",
              "--template", "--copy", "--archive", "--restore", "--ux-app", "--wl-app"}

    def __init__(self, argv, accepts, start_takes_value=False):
        self.flags = set()
        self.values = {}
        self.words = []
        self.start = None
        self.start_given = False
        self.dashdash = False
        i = 0
        while i < len(argv):
            a = argv[i]
            if a == "--":
                self.dashdash = True
                self.words = argv[i + 1:]
                break
            if a == "--start":
                if "--start" not in accepts:
                    raise UsageError("unknown option --start")
                self.start_given = True
                if start_takes_value:
                    if i + 1 >= len(argv):
                        raise UsageError("--start needs a menu path")
                    self.start = argv[i + 1]
                    i += 2
                    continue
                i += 1
                continue
            if a.startswith("--") and "=" in a:
                a, value = a.split("=", 1)
                argv = argv[:i] + [a, value] + argv[i + 1:]
            if a in self.FLAGS and a in accepts:
                self.flags.add(a)
                i += 1
                continue
            if a in self.VALUES and a in accepts:
                if i + 1 >= len(argv):
                    raise UsageError("%s needs a value" % a)
                self.values[a] = argv[i + 1]
                i += 2
                continue
            if a.startswith("--"):
                raise UsageError("unknown option %s" % a)
            self.words = argv[i:]
            break

    def has(self, flag):
        return flag in self.flags

    def get(self, name, default=None):
        return self.values.get(name, default)


# ---------------------------------------------------------------------------------------------
# Shared pieces

class Log(object):
    """Where a tool's diagnostics and Wine's error output go (--tq-log, --verbose)."""

    def __init__(self, opts):
        self.verbose = opts.has("--verbose")
        self.stream = None
        self.fd = None
        dest = opts.get("--tq-log")
        if dest == "-":
            self.fd = 2
            self.stream = sys.stderr
        elif dest:
            fd = os.open(dest, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
            self.fd = fd
            self.stream = os.fdopen(os.dup(fd), "a", encoding="utf-8")

    def note(self, text):
        if self.verbose and self.stream is not None:
            self.stream.write(text.rstrip("\n") + "\n")
            self.stream.flush()


def _bottle_for(opts, tool):
    # Without --bottle the tools work in the bottle whose shell they run in (TQ_BOTTLE), else
    # in the default bottle.
    name = opts.get("--bottle", os.environ.get("TQ_BOTTLE") or "default")
    scope = opts.get("--scope")
    if scope not in (None, bottles.SCOPE_PRIVATE, bottles.SCOPE_MANAGED):
        raise UsageError("unknown scope %s" % scope)
    bottle = bottles.find(name, scope)
    if bottle is None:
        if name == "default":
            # The application tells the user why from the error number: nothing in the
            # default bottle opens it, since there is none.
            raise ToolError("there is no default bottle, so no program in it opens this (error 31)")
        raise ToolError("%s: No such file or directory (there is no bottle of that name)" % name)
    bottle.require_usable()
    return bottle


def _refresh_later(bottle):
    """Rewrites the bottle's menu and association lists in a detached child, after the tool's
    own output has ended, so that programs installed meanwhile become launchers."""
    try:
        pid = os.fork()
    except OSError:
        return
    if pid != 0:
        return
    try:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        if os.fork() == 0:
            # Programs leave the registry to the wineserver, which writes it out when it ends
            # (a few seconds after the last program); reading the files then is quick.
            winerun.wait_server_exit(bottle.prefix, REFRESH_WAIT)
            bottle.reload()
            desktopdata.update_bottle(bottle, coalesce=True)
    except BaseException:
        pass
    finally:
        os._exit(0)


def _run(bottle, argv, opts, log, cwd=None, refresh=True):
    """Runs `wine argv...` in the bottle, tells the launch socket, waits; answers the status."""
    if not bottle.can_run_commands:
        raise ToolError("the bottle %s cannot run programs" % bottle.name)
    debug = opts.get("--debugmsg")
    env = winerun.wine_env(bottle.prefix, debug=debug)
    if cwd is None or not os.path.isdir(cwd):
        cwd = os.getcwd() if os.path.isdir(os.getcwd()) else tqutils.home_dir()
    log.note("Running in bottle %s (%s): %s" % (bottle.name, cwd, " ".join(argv)))
    # Output that is not a terminal is relayed: Wine's helper processes (explorer, rpcss, ...)
    # inherit the program's output and outlive it, and the tool's own output must end when the
    # program ends.
    err_dest = log.fd if log.fd is not None else 2
    relays = {}
    stdout = None if os.isatty(1) else subprocess.PIPE
    stderr = None if (log.fd is None and os.isatty(2)) else subprocess.PIPE
    # A launcher's Program Host may run the program inside its own process.
    loader_socket = env.pop(altloader.SOCKET_VARIABLE, None)
    proc = None
    if loader_socket:
        proc = _run_hosted(loader_socket, bottle, argv, env, cwd, stdout, stderr, err_dest, relays, log)
    if proc is None:
        try:
            proc = subprocess.Popen(winerun.wine_command(argv), env=env, cwd=cwd, stdout=stdout,
                                    stderr=stderr)
        except OSError as e:
            raise ToolError("%s: %s" % (argv[0], e.strerror))
        if proc.stdout is not None:
            relays[proc.stdout.fileno()] = 1
        if proc.stderr is not None:
            relays[proc.stderr.fileno()] = err_dest
    # Tamarack's launch feedback ends when the program's first window maps (or it has started).
    notifier = launchnotify.report_when_started(proc)

    def forward(signum, frame):
        try:
            proc.send_signal(signum)
        except OSError:
            pass

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)
    status = _relay_until_exit(proc, relays)
    if notifier is not None:
        notifier.join(2)
    log.note("Exit status %d" % status)
    if refresh:
        sys.stdout.flush()
        sys.stderr.flush()
        _refresh_later(bottle)
    return status


def _run_hosted(loader_socket, bottle, argv, env, cwd, stdout, stderr, err_dest, relays, log):
    """The program run by Program Host's loader (its output relayed like a child's), or None."""
    ours = {}
    handed = []
    for fd, wanted, dest in ((1, stdout, 1), (2, stderr, err_dest)):
        if wanted is None:
            handed.append(fd)
        else:
            r, w = os.pipe2(os.O_CLOEXEC)
            ours[r] = dest
            handed.append(w)
    try:
        loader, _ = winerun.wine_loader()
        proc = altloader.run_hosted(loader_socket, bottle.prefix, [loader] + list(argv), env, cwd,
                                    handed[0], handed[1], log)
    finally:
        for fd in handed:
            if fd > 2:
                os.close(fd)
    if proc is None:
        for fd in ours:
            os.close(fd)
        return None
    relays.update(ours)
    return proc


def _relay_until_exit(proc, relays):
    """Copies the program's output to ours until it ends, then what is still buffered."""
    quiet_since = None
    while relays:
        status = proc.poll()
        if status is not None:
            if quiet_since is None:
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since > RELAY_DRAIN:
                break
        try:
            ready, _, _ = select.select(list(relays), [], [], 0.1)
        except InterruptedError:
            continue
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                del relays[fd]
                continue
            quiet_since = None if proc.poll() is None else time.monotonic()
            try:
                os.write(relays[fd], data)
            except OSError:
                pass
    return proc.wait()


def _ext(path):
    base = re.split(r"[\\/]", path)[-1]
    return base.rsplit(".", 1)[1].lower() if "." in base else ""


def _host_path(bottle, path):
    """Host path of a tool argument: a Windows path inside the bottle or a host path."""
    if len(path) >= 2 and path[1] == ":" and path[0].isalpha():
        return winerun.windows_to_unix(bottle.prefix, path)
    return os.path.abspath(path)


def _document_args(bottle, words):
    """Arguments for a Windows program: existing host files become the bottle's Windows paths."""
    out = []
    for w in words:
        if w.startswith("/") and os.path.exists(w):
            mapped = winerun.unix_to_windows(bottle.prefix, w)
            out.append(mapped or w)
        else:
            out.append(w)
    return out


def _has_association(bottle, path):
    ext = "." + _ext(path)
    if ext == ".":
        return False
    reg = registry.load(bottle.prefix)
    key = reg.classes_key(ext)
    progid = key.values.get("") if key is not None else None
    for base in ([progid] if isinstance(progid, str) and progid else []) + [ext]:
        for verb in reg.class_subkeys(base + "\\shell"):
            cmd = reg.classes_key(base + "\\shell\\" + verb + "\\command")
            if cmd is not None and cmd.values.get(""):
                return True
    return False


def _run_shortcut(bottle, shortcut_path, extra, opts, log):
    try:
        sc = lnk.read(shortcut_path)
    except (OSError, lnk.LnkError) as e:
        raise ToolError("%s: the shortcut cannot be read (%s)" % (shortcut_path, e))
    if not sc.target:
        raise ToolError("%s: the shortcut names no program" % shortcut_path)
    target = desktopdata.expand_windows_vars(bottle.prefix, sc.target)
    host = winerun.windows_to_unix(bottle.prefix, target)
    if host is None or not os.path.exists(host):
        raise ToolError("%s: No such file or directory" % target)
    workdir = None
    if sc.working_dir:
        workdir = winerun.windows_to_unix(bottle.prefix,
                                          desktopdata.expand_windows_vars(bottle.prefix,
                                                                          sc.working_dir))
    if not workdir or not os.path.isdir(workdir):
        workdir = os.path.dirname(host)
    args = tqutils.cmdline_to_argv("x " + sc.arguments)[1:] if sc.arguments else []
    args += _document_args(bottle, extra)
    if _ext(target) in DIRECT_EXTS:
        argv = [target] + args
    else:
        argv = ["start", "/wait", "/unix", host] + args
    return _run(bottle, argv, opts, log, cwd=workdir)


def _fail(tool, message):
    sys.stderr.write("%s: %s\n" % (tool, message))
    sys.stderr.flush()
    return 1


def _main(tool, func, argv):
    try:
        return func(argv)
    except UsageError as e:
        return _fail(tool, "%s (see %s --help)" % (e, tool) if str(e) else "usage")
    except ToolError as e:
        return _fail(tool, str(e))
    except (bottles.BottleError, templates.TemplateError, winerun.WineError) as e:
        return _fail(tool, str(e))
    except OSError as e:
        return _fail(tool, "%s%s" % ("%s: " % e.filename if e.filename else "", e.strerror or e))
    except KeyboardInterrupt:
        return 130


# ---------------------------------------------------------------------------------------------
# tqbottle

TQBOTTLE_USAGE = """usage:
  tqbottle --create --bottle NAME [--template ID]
  tqbottle --copy SOURCE --bottle NAME [--scope private|managed] [--install]
  tqbottle --delete --bottle NAME [--force] [--scope private|managed]
  tqbottle --archive FILE.tqarchive --bottle NAME
  tqbottle --restore FILE.tqarchive --bottle NAME
  tqbottle --default --bottle NAME | --no-default --bottle NAME
  tqbottle --list | --templates
"""


def tqbottle(argv):
    if argv and argv[0] in ("-h", "--help"):
        sys.stdout.write(TQBOTTLE_USAGE)
        return 0
    opts = Options(argv, Options.FLAGS | Options.VALUES)
    if opts.words:
        raise UsageError("unexpected argument %s" % opts.words[0])
    name = opts.get("--bottle")
    scope = opts.get("--scope")
    actions = [a for a in ("--create", "--delete", "--default", "--no-default", "--list",
                           "--templates") if opts.has(a)]
    actions += [a for a in ("--copy", "--archive", "--restore") if opts.get(a) is not None]
    if not actions:
        raise UsageError("give one action: --create, --copy, --delete, --archive, --restore, "
                         "--default, --no-default, --list or --templates")
    if len(actions) > 1:
        raise UsageError("give only one action, not %s and %s"
                         % (", ".join(actions[:-1]), actions[-1]))
    action = actions[0]
    if action == "--list":
        for b in bottles.list_bottles():
            sys.stdout.write("%s\n" % b.name)
            if b.metadata_error:
                sys.stderr.write("tqbottle: %s\n" % b.metadata_error)
        return 0
    if action == "--templates":
        for t in templates.TEMPLATE_ORDER:
            sys.stdout.write("%s\t%s\n" % (t, templates.display_name(t)))
        return 0
    if not name:
        raise UsageError("%s needs --bottle with the bottle's name" % action)
    if action == "--create":
        if scope not in (None, bottles.SCOPE_PRIVATE):
            raise ToolError("new bottles are made private; publish a copy instead")
        bottles.create(name, opts.get("--template", "winxp"))
    elif action == "--copy":
        # "--install" (publishing) needs nothing more: a managed copy is complete as it is.
        bottles.duplicate(name, opts.get("--copy"), scope)
    elif action == "--delete":
        bottles.delete(name, force=opts.has("--force"), scope=scope)
    elif action == "--archive":
        bottles.archive(name, opts.get("--archive"))
    elif action == "--restore":
        bottles.restore(name, opts.get("--restore"))
    elif action == "--default":
        bottles.set_default(name, True)
    elif action == "--no-default":
        bottles.set_default(name, False)
    return 0


# ---------------------------------------------------------------------------------------------
# tqstart

TQSTART_ACCEPTS = {"--bottle", "--scope", "--wait-children", "--untrusted", "--new-console",
                   "--verbose", "--tq-log", "--debugmsg", "--workdir", "--enable-alt-loader"}


def tqstart(argv):
    opts = Options(argv, TQSTART_ACCEPTS)
    if not opts.words:
        raise UsageError("nothing to start")
    bottle = _bottle_for(opts, "tqstart")
    log = Log(opts)
    target, rest = opts.words[0], opts.words[1:]
    wait = opts.has("--wait-children")
    workdir = opts.get("--workdir")
    cwd = _host_path(bottle, workdir) if workdir else None

    is_windows_path = len(target) >= 2 and target[1] == ":" and target[0].isalpha()
    if (_URL.match(target) and not is_windows_path and not os.path.exists(target)):
        if target.lower().startswith("file:"):
            raise ToolError("%s: file URLs are not opened; open the file itself" % target)
        return _run(bottle, ["start"] + (["/wait"] if wait else []) + [target], opts, log,
                    cwd=cwd, refresh=False)

    host = _host_path(bottle, target) if (is_windows_path or "/" in target
                                           or os.path.exists(target)) else None
    ext = _ext(target)
    if host is None:
        # A program name that Windows finds on its own path (notepad, cmd, ...).
        if opts.has("--untrusted"):
            raise ToolError("%s: No such file or directory" % target)
        argv = (["start", "/wait", "/b"] if opts.has("--new-console") else []) + [target] + rest
        status = _run(bottle, argv, opts, log, cwd=cwd)
        if status == 53:
            sys.stderr.write("tqstart: %s: No such file or directory\n" % target)
        return status
    if not os.path.exists(host):
        raise ToolError("%s: No such file or directory" % target)
    if ext in EXECUTABLE_EXTS:
        if opts.has("--untrusted"):
            raise ToolError("%s: programs and shortcuts are not run as documents; open them with "
                            "Run Command" % target)
        if ext == "lnk":
            return _run_shortcut(bottle, host, rest, opts, log)
        if ext == "msi":
            return _run(bottle, ["msiexec", "/i", host] + rest, opts, log, cwd=cwd)
        wpath = winerun.unix_to_windows(bottle.prefix, host) or host
        if opts.has("--new-console"):
            # A process of its own that shares this tool's output, which the caller reads
            # (Run Command shows it with the exit status).
            argv = ["start", "/wait", "/b", "/unix", host] + rest
        elif ext not in DIRECT_EXTS:
            argv = ["start", "/wait", "/unix", host] + rest
        else:
            argv = [wpath] + rest
        return _run(bottle, argv, opts, log, cwd=cwd or os.path.dirname(host))
    if os.path.isdir(host):
        return _run(bottle, ["start", "/unix", host], opts, log, cwd=cwd, refresh=False)
    if not _has_association(bottle, host):
        raise ToolError("no program in the bottle %s opens %s (error 31)"
                        % (bottle.name, os.path.basename(host)))
    argv = ["start"] + (["/wait"] if wait else []) + ["/unix", host]
    return _run(bottle, argv, opts, log, cwd=cwd or os.path.dirname(host))


# ---------------------------------------------------------------------------------------------
# tqmenu

TQMENU_ACCEPTS = {"--bottle", "--scope", "--wait-children", "--verbose", "--tq-log", "--debugmsg",
                  "--enable-alt-loader", "--start"}


def tqmenu(argv):
    opts = Options(argv, TQMENU_ACCEPTS, start_takes_value=True)
    bottle = _bottle_for(opts, "tqmenu")
    log = Log(opts)
    if not opts.start_given:
        # Without an entry to start: write the bottle's menu and association lists now.
        if opts.words:
            raise UsageError("unexpected argument %s" % opts.words[0])
        desktopdata.update_bottle(bottle)
        return 0
    path = desktopdata.find_raw_path(bottle.prefix, opts.start)
    if path is None:
        raise ToolError("%s: No such file or directory" % opts.start)
    return _run_shortcut(bottle, path, opts.words, opts, log)


# ---------------------------------------------------------------------------------------------
# wine

WINE_ACCEPTS = {"--bottle", "--scope", "--wait-children", "--verbose", "--tq-log", "--debugmsg",
                "--workdir", "--enable-alt-loader", "--start", "--ux-app", "--wl-app",
                "--new-console"}


def wine(argv):
    opts = Options(argv, WINE_ACCEPTS)
    bottle = _bottle_for(opts, "wine")
    log = Log(opts)
    ux = opts.get("--ux-app")
    if ux is not None:
        if ux.lower() not in ("true", "yes", "1"):
            return 0
        bottles.upgrade(bottle.name)
        return 0
    if opts.get("--wl-app") is not None:
        return _run_wl_app(bottle, opts.get("--wl-app"), opts.words)
    if not opts.words:
        raise UsageError("nothing to run")
    workdir = opts.get("--workdir")
    cwd = _host_path(bottle, workdir) if workdir else None
    target, rest = opts.words[0], opts.words[1:]
    if opts.start_given:
        host = _host_path(bottle, target)
        if host is None or not os.path.isfile(host):
            raise ToolError("%s: No such file or directory" % target)
        if _ext(host) == "lnk":
            return _run_shortcut(bottle, host, rest, opts, log)
        return _run(bottle, ["start", "/wait", "/unix", host] + rest, opts, log,
                    cwd=cwd or os.path.dirname(host))
    is_path = "/" in target or (len(target) >= 2 and target[1] == ":")
    if is_path:
        host = _host_path(bottle, target)
        if host is None or not os.path.exists(host):
            raise ToolError("%s: No such file or directory" % target)
        if _ext(host) == "lnk":
            return _run_shortcut(bottle, host, rest, opts, log)
    status = _run(bottle, [target] + _document_args(bottle, rest), opts, log, cwd=cwd)
    if status == 53 and not is_path:
        sys.stderr.write("wine: %s: No such file or directory\n" % target)
    return status


_WL_APP = re.compile(r"^[a-z0-9_-]+$")


def _run_wl_app(bottle, name, args):
    """Runs one of the product's Windows tools (lib/wine/NAME.exe) in the bottle in place of this
    process, so that it keeps this process's standard streams and its end is this tool's end."""
    exe = os.path.join(tqutils.root(), "lib", "wine", name + ".exe")
    if not _WL_APP.match(name) or not os.path.isfile(exe):
        raise ToolError("the helper %s is not available" % name)
    if not bottle.can_run_commands:
        raise ToolError("the bottle %s cannot run programs" % bottle.name)
    env = winerun.wine_env(bottle.prefix)
    command = winerun.wine_command([exe] + list(args))
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execve(command[0], command, env)
    except OSError as e:
        raise ToolError("%s: %s" % (command[0], e.strerror))


USAGE = {
    "tqstart": """usage:
  tqstart --bottle NAME|default [--wait-children] [--untrusted] DOCUMENT|URL
  tqstart --bottle NAME|default [--new-console] [--verbose] [--tq-log FILE|-]
          [--debugmsg CHANNELS] [--workdir DIR] -- COMMAND [ARGUMENT...]
Opens a document or URL with the bottle's program for it, or runs a Windows command.
""",
    "tqmenu": """usage:
  tqmenu --bottle NAME [--wait-children] --start MENU-PATH [--verbose] [--tq-log FILE|-]
         [--debugmsg CHANNELS] [DOCUMENT...]
  tqmenu --bottle NAME
Starts an entry of the bottle's Start Menu; without --start, writes the bottle's menu and
association lists.
""",
    "wine": """usage:
  wine --bottle NAME [--wait-children] [--workdir DIR] [--] PROGRAM [ARGUMENT...]
  wine --bottle NAME --start FILE.exe|FILE.lnk [ARGUMENT...]
  wine --bottle NAME --ux-app true
  wine --bottle NAME --wl-app TOOL [ARGUMENT...]
Runs a Windows program, or one of the product's Windows tools, in the bottle.
""",
}



def _runs_program(tool, argv):
    """Whether the call starts a Windows program: started from a shell, such a call uses the
    running Tamarack's display and environment. Writing menu lists and upgrading a bottle need
    no display."""
    if tool == "tqstart":
        return True
    if tool == "tqmenu":
        return "--start" in argv
    return tool == "wine" and "--ux-app" not in argv


def main(tool, argv):
    func = {"tqbottle": tqbottle, "tqstart": tqstart, "tqmenu": tqmenu, "wine": wine}[tool]
    if argv and argv[0] in ("-h", "--help") and tool in USAGE:
        sys.stdout.write(USAGE[tool])
        return 0
    leftovers.sweep()
    if _runs_program(tool, argv):
        # Without Tamarack the program still runs (a console program needs no display).
        problem = session.adopt_tamarack_environment()
        if problem:
            sys.stderr.write("%s: %s\n" % (tool, problem))
            sys.stderr.flush()
    return _main(tool, func, argv)
