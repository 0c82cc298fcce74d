"""Starts the real Tamarack.app for end-to-end tests and talks to its embedded X server.

Each instance gets its own HOME and XDG folders, runs on the host X server given by $DISPLAY
(tests/run-tests.sh starts a private Xvfb), and is found by the display number it locked:
"/tmp/.Tamarack<n>-lock" holds its process id.
"""
import glob
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time

LOCK_GLOB = "/tmp/.Tamarack*-lock"


def app_path():
    """The main program inside the bundle (TQ_APP, else TQ_BUILD_DIR/Tamarack.app)."""
    path = os.environ.get("TQ_APP")
    if not path:
        build = os.environ.get("TQ_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
        path = os.path.join(build, "Tamarack.app/Contents/MacOS/Tamarack")
    return os.path.abspath(path)


def wait_for(predicate, timeout=30.0, interval=0.05):
    """Polls predicate until it answers something true; returns that, or None after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def lock_owner(n):
    """The process id in display n's lock file, or None. Only a regular file is read: a pipe
    put there (as the hostile-input tests' squatters do) would block the read for good."""
    try:
        fd = os.open("/tmp/.Tamarack%d-lock" % n, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        return int(os.read(fd, 11).strip() or b"0")
    except (OSError, ValueError):
        return None
    finally:
        os.close(fd)


def display_number(offset):
    """The display number offset from the first one that tests and benchmarks take:
    TQ_DISPLAY_BASE, 3000 when it is not set, so that they can run beside other X servers."""
    return int(os.environ.get("TQ_DISPLAY_BASE") or 3000) + offset


def abstract_x_sockets():
    """The display numbers whose abstract socket name ("@/tmp/.X11-unix/X<n>") somebody holds:
    a server, or a test's squatter, that has no file a path check would see."""
    held = set()
    try:
        with open("/proc/net/unix") as f:
            for line in f:
                path = line.split()[-1] if line.strip() else ""
                if path.startswith("@/tmp/.X11-unix/X") and path[17:].isdigit():
                    held.add(int(path[17:]))
    except OSError:
        pass
    return held


def free_display(start=None):
    """A display number nobody holds at or above start (for tests that request one); without
    start, one of the first 3000 after the display base, spread by process id."""
    n = start if start is not None else display_number((os.getpid() * 7) % 3000)
    abstract = abstract_x_sockets()
    while (os.path.exists("/tmp/.Tamarack%d-lock" % n) or os.path.exists("/tmp/.X%d-lock" % n)
           or os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.Tamarack/X%d" % n)
           or os.path.exists("/tmp/.Tamarack%d-lock" % (n + 1)) or n in abstract):
        n += 1
    return n


def x_answers(display, timeout=10):
    """True when xdpyinfo can talk to display (":n")."""
    try:
        return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def thread_stacks(pid):
    """Every thread's stack of a hung process (by gdb where it is installed), for the failure."""
    if not shutil.which("gdb"):
        return "(gdb is not installed)"
    try:
        return subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=120).stdout
    except subprocess.TimeoutExpired:
        return "(gdb did not finish)"


def home_env(home):
    """HOME and the XDG folders inside it, so that a test's settings and data stay in its home."""
    return {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
    }


class Tamarack:
    """One running Tamarack process."""

    def __init__(self, args=None, env=None, home=None):
        # Without arguments: no X clients, and a display number away from other tests'.
        self.args = list(args) if args is not None else ["-nostartx", ":%d" % free_display()]
        self.tmp = tempfile.TemporaryDirectory(prefix="tq-e2e-")
        self.home = home or self.tmp.name
        self.env = dict(os.environ)
        self.env.update(home_env(self.home))
        if env:
            self.env.update(env)
        self.proc = None
        self.display_number = None
        self.log_path = os.path.join(self.tmp.name, "tamarack.log")

    def start(self):
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([app_path()] + self.args, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True)
        return self

    def wait_display(self, timeout=60):
        """Waits until the server holds its lock and answers clients; returns ":n"."""
        def find():
            if self.proc.poll() is not None:
                raise AssertionError("Tamarack exited with %s:\n%s" % (self.proc.returncode, self.log()))
            for path in glob.glob(LOCK_GLOB):
                n = path[len("/tmp/.Tamarack"):-len("-lock")]
                if n.isdigit() and lock_owner(int(n)) == self.proc.pid:
                    return int(n)
            return None
        n = wait_for(find, timeout)
        assert n is not None, "Tamarack took no display:\n" + self.log()
        self.display_number = n
        if not wait_for(lambda: x_answers(self.display), timeout):
            raise AssertionError("display %s does not answer:\n%s\nIts threads:\n%s" % (
                self.display, self.log(), thread_stacks(self.proc.pid)))
        return self.display

    @property
    def display(self):
        return ":%d" % self.display_number

    def put_away_own_windows(self, host_display, timeout=30):
        """Waits for the application's own window shown at start-up (the main window) on the host
        display and unmaps it there, as a user moves it aside: tests that read the host's pixels
        or move its pointer over X windows want nothing of the application above them. Call it
        before any X client shows a window (its frames would be taken for the application's)."""
        env = dict(os.environ, DISPLAY=host_display)

        def own_windows():
            try:
                out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                                     capture_output=True, text=True, timeout=10, env=env).stdout
            except subprocess.TimeoutExpired:
                return []
            big = []
            for wid in out.split():
                geo = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True,
                                     text=True, timeout=10, env=env).stdout
                size = [line.split(":", 1)[1].strip() for line in geo.splitlines() if "Geometry:" in line]
                if size and all(int(v) > 16 for v in size[0].split("x")):
                    big.append(wid)
            return big

        for wid in wait_for(own_windows, timeout) or []:
            subprocess.run(["xdotool", "windowunmap", "--sync", wid], env=env, timeout=10,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def stop(self, sig=signal.SIGTERM, timeout=30):
        """Ends the process (SIGTERM: the server shuts down in order); returns its status."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                stacks = thread_stacks(self.proc.pid)
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
                raise AssertionError("Tamarack did not end on %s:\n%s\nIts threads:\n%s" % (
                    sig, self.log(), stacks))
        self._log.close()
        self._remove_stale_lock()
        return self.proc.returncode

    def _remove_stale_lock(self):
        """A process that ended without its own clean-up (killed, crashed) leaves its lock file
        and the display's sockets."""
        for path in glob.glob(LOCK_GLOB):
            n = path[len("/tmp/.Tamarack"):-len("-lock")]
            if n.isdigit() and lock_owner(int(n)) == self.proc.pid:
                for left in ("/tmp/.Tamarack/X%s" % n, "/tmp/.X11-unix/X%s" % n, path):
                    try:
                        os.unlink(left)
                    except OSError:
                        pass

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        try:
            if self.proc and self.proc.poll() is None:
                self.stop()
        finally:
            self.tmp.cleanup()


def tamarack_with_x_clients(host_display):
    """A Tamarack (not started) that starts its X clients (the window manager, the pasteboard
    proxy) on the host display, its server kept by a ~/.xinitrc that lasts as long as the
    server."""
    tq = Tamarack(args=[":%d" % free_display()], env={"DISPLAY": host_display})
    with open(os.path.join(tq.home, ".xinitrc"), "w") as f:
        f.write("while xdpyinfo >/dev/null 2>&1; do sleep 1; done\n")
    return tq


def product_root():
    """The product root inside the bundle (the engine's tools are in its bin folder)."""
    return os.path.join(os.path.dirname(os.path.dirname(app_path())), "SharedSupport", "Tamarack")


class BottleWorld:
    """A home with its XDG folders, a bottle folder (TQ_BOTTLE_PATH) and a private session bus,
    for tests of the running Tamarack with real bottles. `env` serves Tamarack, the tools and
    the desktop's commands alike; Tamarack runs with TQ_LOG set, so its command lines are in
    its log. close() ends the bottles' Wine servers and the bus."""

    def __init__(self, base):
        self.tmp = str(base)
        self.home = os.path.join(self.tmp, "home")
        self.bottles = os.path.join(self.tmp, "bottles")
        os.makedirs(self.home)
        self.env = dict(os.environ)
        self.env.update(home_env(self.home))
        self.env.update({
            "TQ_BOTTLE_PATH": self.bottles,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "TQ_LOG": "1",
        })
        self.env.pop("TQ_MANAGED_BOTTLE_PATH", None)
        # A user who chose never to update the installation recipes: the wizard shows no update
        # bar above its steps (tests that want it set the choice again with set_default).
        self.set_default("AutoUpdateTrellises", False)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=%s" % os.path.join(self.tmp, "bus"),
                                     "--print-address=1"], stdout=subprocess.PIPE, env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().decode().strip()

    def set_default(self, key, value):
        """Stores (or with None removes) one of Tamarack's settings for this home."""
        import plistlib
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "Tamarack")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "com.pelbrook.Tamarack.plist")
        try:
            with open(path, "rb") as f:
                values = plistlib.load(f)
        except (OSError, plistlib.InvalidFileException):
            values = {}
        if value is None:
            values.pop(key, None)
        else:
            values[key] = value
        with open(path, "wb") as f:
            plistlib.dump(values, f)

    def tool(self, name, *args, timeout=600):
        """Runs one of the engine's tools; fails the test when it fails."""
        done = subprocess.run([os.path.join(product_root(), "bin", name)] + list(args), env=self.env,
                              capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
        assert done.returncode == 0, "%s %s: %s" % (name, args, done.stderr.decode("utf-8", "replace"))
        return done

    def register_document_type(self, bottle, extension, prog_id, description, command):
        """Registers a document type in a bottle's registry: `extension` (".tqx") opens with
        `command` ("%1" standing for the document) under the class `prog_id`."""
        for args in (["HKCR\\" + extension, "/ve", "/d", prog_id],
                     ["HKCR\\" + prog_id, "/ve", "/d", description],
                     ["HKCR\\%s\\shell\\open\\command" % prog_id, "/ve", "/d", command]):
            self.tool("wine", "--bottle", bottle, "--", "reg", "add", *args, "/f")

    def create_bottle(self, name):
        self.tool("tqbottle", "--create", "--bottle", name)
        return os.path.join(self.bottles, name)

    def start_tamarack(self, bus_name="com.pelbrook.Tamarack", args=None):
        """Starts Tamarack (with args, else without X clients) and waits until it shows its display
        and owns its bus name."""
        app = Tamarack(args=args, env=self.env, home=self.home)
        app.start()
        app.wait_display()

        def owned():
            r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.NameHasOwner", bus_name],
                               env=self.env, capture_output=True, timeout=30)
            return b"true" in r.stdout
        assert wait_for(owned, 30), app.log()
        return app

    def close(self):
        if os.path.isdir(self.bottles):
            for name in os.listdir(self.bottles):
                subprocess.run(["wineserver", "-k"],
                               env=dict(self.env, WINEPREFIX=os.path.join(self.bottles, name)),
                               capture_output=True, timeout=60)
        self.bus.terminate()
        self.bus.wait(30)


def stop_tamarack(app):
    try:
        app.stop()
    finally:
        app.tmp.cleanup()


def run_tamarack(args, env=None, timeout=60):
    """Runs Tamarack to its end; returns (status, output)."""
    with tempfile.TemporaryDirectory(prefix="tq-e2e-") as home:
        e = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        if env:
            e.update(env)
        p = subprocess.run([app_path()] + list(args), env=e, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")


class HostX:
    """A private host X server (Xvfb) for a test that changes or watches the host display."""

    def __init__(self, size="1280x1024", base=None):
        """base: the first number to try (spread by process id from there); by default one
        offset from the display base."""
        start = base if base is not None else display_number(1000)
        self.number = free_display(start + (os.getpid() * 13) % 2000)
        self.proc = subprocess.Popen(["Xvfb", ":%d" % self.number, "-screen", "0", size + "x24",
                                      "-nolisten", "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        assert wait_for(lambda: x_answers(self.display), 30), "host Xvfb did not start"

    @property
    def display(self):
        return ":%d" % self.number

    def close(self):
        self.proc.terminate()
        self.proc.wait(30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class HostXephyr:
    """A private host X server whose RandR really switches modes: Xephyr (-resizeable) shown
    in a private Xvfb of the largest size it offers."""

    def __init__(self, size="1280x1024", outer="1600x1200"):
        self.outer = HostX(size=outer)
        try:
            self.number = free_display(self.outer.number + 1)
            self.proc = subprocess.Popen(["Xephyr", ":%d" % self.number, "-resizeable", "-screen", size,
                                          "-nolisten", "tcp", "-noreset"],
                                         env=dict(os.environ, DISPLAY=self.outer.display),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            assert wait_for(lambda: x_answers(self.display), 30), "host Xephyr did not start"
        except BaseException:
            self.outer.close()
            raise

    @property
    def display(self):
        return ":%d" % self.number

    def close(self):
        try:
            self.proc.terminate()
            self.proc.wait(30)
        finally:
            self.outer.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def x11_client_pids(display, name):
    """Process ids of the X11 tree's client name (bin/<name>) running for display (":n")."""
    found = []
    pids = subprocess.run(["pgrep", "-f", "SharedSupport/X11/bin/" + name], capture_output=True,
                          text=True).stdout.split()
    for pid in pids:
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("DISPLAY=%s\0" % display).encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def desktop_entry_of(env, bundle):
    """The desktop entry (path, text) that registers the bundle in env's data folder, or None."""
    for path in glob.glob(os.path.join(env["XDG_DATA_HOME"], "applications", "**", "*.desktop"),
                          recursive=True):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if ("X-Tamarack-BundlePath=%s\n" % bundle) in text:
            return path, text
    return None
