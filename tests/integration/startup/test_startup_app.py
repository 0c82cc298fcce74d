"""The application's start-up end to end: the real Tamarack.app on the host X server, a session
bus of its own, a temporary home, and stand-in X clients in an X11 tree of the test's own that
write down the environment they were started with.

Checks the X clients' environment and the "Display" default, the helper server on the bus
(readiness, the environment for X connections, a bottle's readiness, callers of other users,
calls of the wrong types), the start without X clients, the Trellis Launcher's default-handler
registration, and the engine's tools started from a shell.
"""
import os
import plistlib
import re
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import Tamarack, app_path, free_display, wait_for  # noqa: E402

BUNDLE = os.path.dirname(os.path.dirname(os.path.dirname(app_path())))
ROOT = os.path.join(BUNDLE, "Contents", "SharedSupport", "Tamarack")
X11 = os.path.join(BUNDLE, "Contents", "SharedSupport", "X11")
SERVICE = ["--dest", "com.pelbrook.Tamarack.HelperServer",
           "--object-path", "/com/pelbrook/Tamarack/HelperServer"]
METHOD = "com.pelbrook.Tamarack.HelperServer."

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

STUB = """#!/bin/sh
env > "%s/$(basename "$0").tmp" && mv "%s/$(basename "$0").tmp" "%s/$(basename "$0").env"
trap 'exit 0' INT TERM
while :; do sleep 1; done
"""


@pytest.fixture
def bus():
    """A session bus of the test's own, open to callers of every user (so that a stranger's call
    reaches the helper server, which must refuse it)."""
    with tempfile.TemporaryDirectory(prefix="tq-bus-") as tmp:
        config = os.path.join(tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG)
        daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                   "--print-address=1"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        address = daemon.stdout.readline().decode().strip()
        try:
            yield address
        finally:
            daemon.terminate()
            daemon.wait(30)


@pytest.fixture
def x11_tree(tmp_path):
    """An X11 tree whose window manager and pasteboard proxy record their environment."""
    tree = tmp_path / "X11"
    (tree / "bin").mkdir(parents=True)
    os.symlink(os.path.join(X11, "lib"), str(tree / "lib"))
    os.symlink(os.path.join(X11, "bin", "xkbcomp"), str(tree / "bin" / "xkbcomp"))
    for client in ("quartz-wm", "xpbproxy"):
        path = tree / "bin" / client
        path.write_text(STUB % (tmp_path, tmp_path, tmp_path))
        path.chmod(0o755)
    return tree


def start(bus_address, x11_tree, args, extra_env=None):
    env = {"DBUS_SESSION_BUS_ADDRESS": bus_address, "TQ_X11_ROOT": str(x11_tree),
           "http_proxy": ""}
    env.update(extra_env or {})
    app = Tamarack(args=args, env=env)
    app.start()
    return app


def gdbus(bus_address, method, *args, as_user=None):
    command = ["gdbus", "call", "--session"] + SERVICE + ["--method", METHOD + method] + list(args)
    if as_user is not None:
        command = ["setpriv", "--reuid=%d" % as_user, "--regid=%d" % as_user,
                   "--clear-groups"] + command
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address)
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=30)


def helper_environment(bus_address):
    done = subprocess.run([os.path.join(ROOT, "lib", "tqhelperenv")], capture_output=True,
                          env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address), timeout=30)
    env = {}
    for entry in done.stdout.split(b"\0"):
        name, sep, value = entry.partition(b"=")
        if sep:
            env[name.decode()] = value.decode()
    return done.returncode, env


def read_env_file(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def user_defaults(app):
    path = os.path.join(app.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    with open(path, "rb") as f:
        return plistlib.load(f)


def tool_env(app, bus_address):
    """A shell's environment: the user's folders, the test's bus, nothing of Tamarack's."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("TQ_")}
    env.update(HOME=app.home, XDG_CONFIG_HOME=app.env["XDG_CONFIG_HOME"],
               XDG_DATA_HOME=app.env["XDG_DATA_HOME"], DBUS_SESSION_BUS_ADDRESS=bus_address,
               WINEDEBUG="-all")
    return env


def make_bottle(app, name):
    bottles = os.path.join(app.env["XDG_DATA_HOME"], "Tamarack", "Bottles")
    env = dict(os.environ, HOME=app.home, TQ_ROOT=ROOT, TQ_BOTTLE_PATH=bottles,
               XDG_DATA_HOME=app.env["XDG_DATA_HOME"], XDG_CONFIG_HOME=app.env["XDG_CONFIG_HOME"],
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run([os.path.join(ROOT, "bin", "tqbottle"), "--create", "--bottle", name],
                   env=env, check=True, capture_output=True, timeout=900)
    return os.path.join(bottles, name)


def end_wine(prefix):
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                   capture_output=True, timeout=60)


def test_start_with_x_clients_and_the_helper_server(bus, x11_tree, tmp_path):
    n = free_display()
    with tempfile.TemporaryDirectory(prefix="tq-e2e-home-") as home:
        # A handler the user chose before stays; the other types get the Trellis Launcher.
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\napplication/x-trl=mine.desktop;\n")
        os.makedirs(os.path.join(home, ".local", "share", "applications"))
        with open(os.path.join(home, ".local", "share", "applications", "mine.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true %f\n"
                    "MimeType=application/x-trl;\n")
        app = Tamarack(args=[":%d" % n], home=home,
                       env={"DBUS_SESSION_BUS_ADDRESS": bus, "TQ_X11_ROOT": str(x11_tree),
                            "http_proxy": ""})
        # The bottle exists before start-up, so the collection lists it.
        prefix = make_bottle(app, "b")
        app.start()
        try:
            display = app.wait_display()
            env_file = tmp_path / "quartz-wm.env"
            assert wait_for(env_file.exists, 60), app.log()
            assert wait_for((tmp_path / "xpbproxy.env").exists, 30), app.log()
            for client in ("quartz-wm", "xpbproxy"):
                client_env = read_env_file(str(tmp_path / (client + ".env")))
                assert client_env["DISPLAY"] == display
                assert client_env["X11_PREFS_DOMAIN"] == "com.pelbrook.Tamarack"
                assert client_env["TQ_BOTTLE_PATH"].endswith("/Tamarack/Bottles")
            assert wait_for(lambda: user_defaults(app).get("Display") == n, 10)
            assert user_defaults(app)["FirstRunVersion"] == "15.1.0.29653"

            # The helper server.
            assert gdbus(bus, "isServerReady").stdout.strip() == "(true,)"
            code, env = helper_environment(bus)
            assert code == 0
            assert env["DISPLAY"] == display
            assert env["TQ_ROOT"] == ROOT
            assert env["TQ_BOTTLE_PATH"].endswith("/Tamarack/Bottles")
            assert env["VERSIONER_PERL_PREFER_32_BIT"] == "yes"
            assert env["FONTCONFIG_ROOT"] == str(x11_tree)
            assert env["TQ_FONTCONFIG_PATH"] == str(x11_tree) + "/etc/fonts"
            assert "http_proxy" not in env
            assert env["HOME"] == home
            # The collection is loaded in the background: the bottle answers once it is listed.
            assert wait_for(lambda: gdbus(bus, "isServerReadyForBottle", "b").stdout.strip()
                            == "(true,)", 60), app.log()
            assert gdbus(bus, "isServerReadyForBottle", "B").stdout.strip() == "(true,)"
            assert gdbus(bus, "isServerReadyForBottle", "nosuch").stdout.strip() == "(false,)"
            raise_call = gdbus(bus, "raiseWindowsWithTag", "12345")
            assert raise_call.returncode == 0, raise_call.stderr

            # Calls of the wrong types, unknown methods and strangers get errors; it keeps running.
            wrong = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=com.pelbrook.Tamarack.HelperServer",
                 "/com/pelbrook/Tamarack/HelperServer", METHOD + "isServerReadyForBottle", "int32:7"],
                env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus), capture_output=True, text=True,
                timeout=30)
            assert wrong.returncode != 0 and "Error" in wrong.stderr, wrong.stdout
            unknown = gdbus(bus, "bringAllToFront")
            assert unknown.returncode != 0 and "UnknownMethod" in unknown.stderr
            if os.getuid() == 0:
                stranger = gdbus(bus, "getEnvironmentForXConnection", as_user=65534)
                assert stranger.returncode != 0 and "AccessDenied" in stranger.stderr
            assert app.proc.poll() is None

            # The Trellis Launcher handles recipe files and URLs where nothing else was chosen.
            xdg = dict(os.environ, HOME=home, XDG_CONFIG_HOME=app.env["XDG_CONFIG_HOME"],
                       XDG_DATA_HOME=app.env["XDG_DATA_HOME"])
            xdg.pop("XDG_CURRENT_DESKTOP", None)

            def default_for(mime):
                return subprocess.run(["xdg-mime", "query", "default", mime], env=xdg,
                                      capture_output=True, text=True, timeout=30).stdout.strip()
            with open(os.path.join(home, ".config", "mimeapps.list")) as f:
                mimeapps = f.read()
            assert "com.pelbrook.TamarackTrellisLauncher" in default_for("application/x-q9p"), mimeapps
            assert default_for("application/x-trl") == "mine.desktop"
            assert "com.pelbrook.TamarackTrellisLauncher" in default_for(
                "x-scheme-handler/com-pelbrook-tamarack-trellis")
            with open(os.path.join(app.env["XDG_DATA_HOME"], "mime", "globs2")) as f:
                globs = f.read()
            assert ":application/x-q9p:*.q9p" in globs and ":application/x-trl:*.trl" in globs

            # A Windows program started from a shell shows through Tamarack's display.
            shell = tool_env(app, bus)
            shell["DISPLAY"] = os.environ.get("DISPLAY", "")
            run = subprocess.run([os.path.join(ROOT, "bin", "wine"), "--bottle", "b", "--",
                                  "cmd", "/c", "echo", "%DISPLAY%"], env=shell,
                                 capture_output=True, text=True, timeout=300)
            assert run.stdout.strip().splitlines()[-1] == display, run.stdout + run.stderr
        finally:
            end_wine(prefix)
            # The bottle collection may be reading the bottle's registry through Wine.
            status = app.stop(timeout=180)
        assert status == 0, app.log()
        # The window manager was asked to end with the application.
        assert not any(p for p in os.listdir("/proc") if p.isdigit() and _is_stub(p, tmp_path))


def _is_stub(pid, tmp_path):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return str(tmp_path).encode() in f.read()
    except OSError:
        return False


def test_start_without_x_clients_opens_the_gate(bus, x11_tree, tmp_path):
    app = start(bus, x11_tree, ["-nostartx", ":%d" % free_display()])
    try:
        app.wait_display()
        # The main window is shown once the gate has opened (titled "Tamarack": a new user's
        # first window has the bottle pane hidden).
        def main_window():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                                  timeout=30).stdout
            for line in tree.splitlines():
                size = re.search(r"\s(\d+)x(\d+)[+-]", line)
                if '"Tamarack"' in line and size and int(size.group(1)) >= 400:
                    return True
            return False
        assert wait_for(main_window, 60), app.log()
        assert not (tmp_path / "quartz-wm.env").exists()
        assert gdbus(bus, "isServerReady").stdout.strip() == "(false,)"
        code, env = helper_environment(bus)
        assert code == 3 and not env
        not_ready = gdbus(bus, "getEnvironmentForXConnection")
        assert "com.pelbrook.Tamarack.Error.NotReady" in not_ready.stderr

        # A shell's tool says that Tamarack is still starting its X server.
        run = subprocess.run([os.path.join(ROOT, "bin", "tqstart"), "--bottle", "b", "x.txt"],
                             env=tool_env(app, bus), capture_output=True, text=True, timeout=60)
        assert run.stderr.startswith("tqstart: Tamarack is still starting"), run.stderr
    finally:
        assert app.stop() == 0, app.log()


def test_tools_without_tamarack(bus, tmp_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TQ_")}
    env.update(HOME=str(tmp_path), DBUS_SESSION_BUS_ADDRESS=bus)
    for tool, args in (("tqstart", ["--bottle", "b", "x.txt"]), ("wine", ["--bottle", "b", "x.exe"])):
        run = subprocess.run([os.path.join(ROOT, "bin", tool)] + args, env=env,
                             capture_output=True, text=True, timeout=60)
        # It says so, then goes on as it would (here: there is no such bottle).
        assert run.returncode == 1
        assert run.stderr.splitlines()[0] == "%s: Tamarack is not running: start Tamarack first, " \
            "so that Windows programs can show their windows" % tool
    for tool in ("tqstart", "tqmenu", "wine", "tqbottle"):
        usage = subprocess.run([os.path.join(ROOT, "bin", tool), "--help"], env=env,
                               capture_output=True, text=True, timeout=60)
        assert usage.returncode == 0 and usage.stdout.startswith("usage:"), usage.stderr
        assert tool in usage.stdout
