"""The embedded server under hostile input and other local users: requests that once crashed
it, a short seeded fuzz run, another user squatting its socket names, and the signal state of
the processes it starts."""
import os
import plistlib
import pwd
import re
import socket
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import (BottleWorld, HostX, Tamarack, free_display, product_root,  # noqa: E402
                              run_tamarack, wait_for, x_answers)

# Frames are at most twice the screen on each side (the host is 1280x1024, less no strip
# larger than itself), at least 2048.
MAX_FRAME_SIDE = 2560


def run(*cmd, env=None, timeout=120):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=timeout, env=env)


def host_windows(host):
    """Sizes (width, height) of the host's top-level windows."""
    out = run("xwininfo", "-display", host.display, "-root", "-children").stdout
    return [(int(m.group(1)), int(m.group(2)))
            for m in re.finditer(r"^\s+0x[0-9a-f]+ .*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s", out, re.M)]


@pytest.fixture(scope="module")
def host():
    with HostX() as h:
        yield h


@pytest.fixture
def tamarack(host):
    with Tamarack(env={"DISPLAY": host.display, "TQ_FRONTEND_ONLY": "1"}) as t:
        t.wait_display()
        yield t


@pytest.mark.parametrize("case", ["grow-and-border", "coordinate-edge", "huge-window", "trapezoids",
                                  "copy-past-range"])
def test_crash_cases_leave_the_server_running(host, tamarack, case):
    client = subprocess.Popen([os.environ["TQ_HOSTILE_CASES"], case], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=dict(os.environ, DISPLAY=tamarack.display))
    try:
        line = client.stdout.readline()
        assert line, "the case failed: %s\n%s" % (client.stderr.read(), tamarack.log())
        assert tamarack.proc.poll() is None, tamarack.log()
        # Frames never exceed the largest frame, however large the window; the host follows
        # the frames a moment later.
        expected = {"huge-window": lambda s: any(w == MAX_FRAME_SIDE and h >= 2048 for w, h in s),
                    "grow-and-border": lambda s: (640, 480) in s}.get(case, lambda s: True)
        assert wait_for(lambda: expected(host_windows(host)), 30), host_windows(host)
        sizes = host_windows(host)
        assert all(w <= MAX_FRAME_SIDE and h <= MAX_FRAME_SIDE for w, h in sizes), sizes
    finally:
        client.stdin.close()
        client.wait(60)
    # The last client leaving starts a new server generation, which closes a connection made
    # at that moment: the server is asked again until it answers.
    assert wait_for(lambda: x_answers(tamarack.display), 60), tamarack.log()
    assert tamarack.proc.poll() is None, tamarack.log()


def test_seeded_fuzz_run_leaves_the_server_running(tamarack):
    out = run(os.environ["TQ_XFUZZ"], "-d", tamarack.display, "-s", "28", "-n", "20000", "-q",
              timeout=300)
    assert out.returncode == 0, out.stdout + out.stderr + tamarack.log()
    assert "requests=" in out.stdout
    assert x_answers(tamarack.display), tamarack.log()


def store_prefs(home, values):
    path = os.path.join(home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(values, f)


@pytest.mark.parametrize("value", [-3, 70000])
def test_display_preference_out_of_range_is_named(tmp_path, value):
    store_prefs(str(tmp_path), {"Display": value})
    status, out = run_tamarack(["-nostartx"], env={"HOME": str(tmp_path),
                                                   "XDG_CONFIG_HOME": str(tmp_path / ".config")})
    # The fatal error's own status: the process ends from the server thread without tearing
    # the application down under its other threads (once a crash or a hang at exit).
    assert status == 1, out
    assert 'the "Display" preference is %d' % value in out, out


def abstract_name(n):
    return "\0/tmp/.X11-unix/X%d" % n


def as_nobody(code):
    """Runs Python code as user nobody; answers the process."""
    nobody = pwd.getpwnam("nobody")

    def drop():
        os.setgid(nobody.pw_gid)
        os.setuid(nobody.pw_uid)
    return subprocess.Popen([sys.executable, "-c", code], preexec_fn=drop, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)


SQUATTER = """
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.bind(sys.argv[1] if len(sys.argv) > 1 else %r)
    s.listen(8)
    print("bound", flush=True)
except OSError as e:
    print("refused %%s" %% e.errno, flush=True)
sys.stdin.read()
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="starts the squatter as user nobody")
def test_another_user_cannot_take_the_display_clients(host):
    n = free_display()
    squatter = as_nobody(SQUATTER % abstract_name(n))
    try:
        assert squatter.stdout.readline().strip() == "bound"
        # A number whose abstract name another user holds is skipped.
        with Tamarack(["-nostartx", ":%d" % n], env={"DISPLAY": host.display}) as t:
            t.wait_display()
            assert t.display_number != n
            # The name of the number taken is held: nobody can bind it later.
            late = as_nobody(SQUATTER % abstract_name(t.display_number))
            try:
                assert late.stdout.readline().strip().startswith("refused")
            finally:
                late.stdin.close()
                late.wait(30)
            info = run("xdpyinfo", "-display", t.display).stdout
            assert "name of display" in info
    finally:
        squatter.stdin.close()
        squatter.wait(30)


def test_started_clients_get_a_clean_signal_state(tmp_path, host):
    # The user's X clients start from ~/.xinitrc: record the signal state they got.
    home = tmp_path
    report = home / "signals"
    (home / ".xinitrc").write_text(
        "grep -E '^Sig(Blk|Ign)' /proc/self/status > %s.tmp\nmv %s.tmp %s\nexec sleep 60\n"
        % (report, report, report))
    with Tamarack([":%d" % free_display()], env={"DISPLAY": host.display, "TQ_FRONTEND_ONLY": "1"}, home=str(home)) as t:
        t.wait_display()
        assert wait_for(report.exists, 60), t.log()
        state = dict(line.split(":") for line in report.read_text().split("\n") if line)
        assert int(state["SigBlk"], 16) == 0, state
        assert int(state["SigIgn"], 16) == 0, state


# Run as user nobody: connects to each of the display's sockets and answers, one line each,
# "denied" (the socket refuses nobody), "refused <reason>" (the server refuses the connection)
# or "admitted".
PROBE_AS_NOBODY = """
import socket, struct, sys
n = int(sys.argv[1])
for name in ("/tmp/.X11-unix/X%d" % n, "/tmp/.Tamarack/X%d" % n, "\\0/tmp/.X11-unix/X%d" % n):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(name)
    except PermissionError:
        print("denied", flush=True)
        continue
    s.sendall(struct.pack("<BxHHHHxx", 0x6c, 11, 0, 0, 0))
    head = s.recv(8)
    if head[0] == 0:
        print("refused " + s.recv(head[1]).decode(errors="replace").strip(), flush=True)
    else:
        print("admitted", flush=True)
"""


def as_user(uid, *cmd, env=None):
    return subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + list(cmd),
                          capture_output=True, text=True, timeout=60, env=env)


@pytest.mark.skipif(os.geteuid() != 0, reason="runs clients as user nobody")
def test_display_admits_the_users_own_programs_only(tmp_path):
    nobody = pwd.getpwnam("nobody").pw_uid
    world = BottleWorld(tmp_path)
    host = HostX(size="1024x768")
    app = Tamarack([":%d" % free_display()], env=dict(world.env, DISPLAY=host.display), home=world.home)
    xterm = None
    try:
        app.start()
        display = app.wait_display()
        n = app.display_number

        # Another user: refused by the sockets' modes and, on the abstract socket that has no
        # mode, by the server's access control; so are the X tools run by that user.
        for path in ("/tmp/.X11-unix/X%d" % n, "/tmp/.Tamarack/X%d" % n):
            assert os.stat(path).st_mode & 0o777 == 0o600, path
        probe = as_user(nobody, sys.executable, "-c", PROBE_AS_NOBODY, str(n))
        lines = probe.stdout.splitlines()
        assert lines[:2] == ["denied", "denied"], probe.stdout + probe.stderr
        assert lines[2].startswith("refused"), probe.stdout + probe.stderr
        for tool in (["xdpyinfo", "-display", display], ["xwd", "-root", "-display", display, "-silent"]):
            done = as_user(nobody, *tool, env=dict(os.environ, DISPLAY=display))
            assert done.returncode != 0 and not done.stdout, done.stdout[:200]
            assert "unable to open display" in done.stderr.lower(), done.stderr

        # The user's own programs need no step of the user's: a program started by Tamarack
        # (the pasteboard proxy copies the host's clipboard into the display), the user's own
        # xterm, and a program started with the environment the helper server hands out.
        copy = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                                env=dict(os.environ, DISPLAY=host.display), stderr=subprocess.DEVNULL)
        copy.stdin.write(b"from the host")
        copy.stdin.close()
        pasted = wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                                 env=dict(os.environ, DISPLAY=display), timeout=10).stdout
                          == b"from the host", 30)
        copy.terminate()
        copy.wait(10)
        assert pasted, app.log()

        xterm = subprocess.Popen(["xterm", "-display", display, "-title", "users-own-xterm"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        assert wait_for(lambda: "users-own-xterm" in subprocess.run(
            ["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout, 30), \
            xterm.stderr.read() if xterm.poll() is not None else "no xterm window"

        done = subprocess.run([os.path.join(product_root(), "lib", "tqhelperenv")], capture_output=True,
                              env=world.env, timeout=30)
        helper_env = dict(e.decode().split("=", 1) for e in done.stdout.split(b"\0") if b"=" in e)
        assert helper_env.get("DISPLAY") == display, done.stderr
        started = subprocess.run(["xdpyinfo"], capture_output=True, text=True, env=helper_env, timeout=30)
        assert started.returncode == 0, started.stderr
    finally:
        if xterm:
            xterm.terminate()
            xterm.wait(10)
        app.__exit__(None, None, None)
        host.close()
        world.close()
