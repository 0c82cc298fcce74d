"""The `wine` tool with a loader socket, with the real Wine and a real bottle: the program runs
inside the loader's process (Wine's ntdll.so in its memory map), its output comes back through
the tool, and its exit status is the tool's; with the loader gone or refusing, the tool runs
Wine itself."""

import os
import select
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from tamarack_harness import BottleWorld, product_root, wait_for  # noqa: E402
from windows_programs import have_mingw  # noqa: E402

WINE_HOST = os.environ.get("TQ_WINE_HOST")
HELLO = "C:\\loader_hello.exe"
WAIT = 240


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    if not have_mingw() or not WINE_HOST:
        pytest.skip("needs mingw-w64 and the test tree's loader host")
    w = BottleWorld(tmp_path_factory.mktemp("world"))
    try:
        w.b1 = w.create_bottle("b1")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", os.path.join(w.b1, "drive_c", "loader_hello.exe"),
                        os.path.join(HERE, "loader_hello.c")], check=True)
        w.runtime = os.path.join(w.tmp, "runtime")
        os.mkdir(w.runtime, 0o700)
        w.env["XDG_RUNTIME_DIR"] = w.runtime
        yield w
    finally:
        w.close()


class LoaderHost:
    def __init__(self, world, root):
        self.log = os.path.join(world.tmp, "host-%d.log" % time.monotonic_ns())
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen([WINE_HOST, root], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=log, env=world.env)
        self.path = self.proc.stdout.readline().decode().strip()
        assert self.path, open(self.log).read()

    def maps(self):
        try:
            with open("/proc/%d/maps" % self.proc.pid) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(60)


def wine_tool(world, socket_path, *args):
    env = dict(world.env)
    if socket_path:
        env["TQ_WINEWRAPPER_ALT_LOADER_SOCKET"] = socket_path
    return subprocess.Popen([os.path.join(product_root(), "bin", "wine"), "--bottle", "b1", "--verbose",
                             "--tq-log", os.path.join(world.tmp, "tool.log"), "--", HELLO] + list(args),
                            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def read_line(stream, timeout=WAIT):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode() if ready else ""


def test_the_program_runs_inside_the_loaders_process(world):
    host = LoaderHost(world, product_root())
    try:
        tool = wine_tool(world, host.path, "inside", "wait")
        assert read_line(tool.stdout).rstrip() == "hello inside", open(host.log).read()
        # Running: Wine's library is in the loader's process, and no Wine loader runs for it.
        assert "/ntdll.so" in host.maps()
        assert not os.path.exists(host.path)
        tool.stdin.write(b"go\n")
        tool.stdin.flush()
        out, err = tool.communicate(timeout=WAIT)
        assert tool.returncode == 7, (out, err, open(host.log).read())
        assert host.proc.wait(WAIT) == 7
        # The program's error output goes where the tool's log goes (--tq-log).
        with open(os.path.join(world.tmp, "tool.log")) as f:
            log = f.read()
        assert "Running inside Program Host (process %d)" % host.proc.pid in log
        assert "to stderr" in log
    finally:
        host.stop()


def test_without_a_loader_the_tool_runs_wine_itself(world):
    gone = os.path.join(world.runtime, "no-such-loader", "socket")
    tool = wine_tool(world, gone, "alone")
    out, err = tool.communicate(b"", timeout=WAIT)
    assert tool.returncode == 7 and out.rstrip() == b"hello alone", err


def test_a_refusing_loader_leaves_the_tool_to_run_wine_itself(world, tmp_path):
    # A product root whose Wine library has no entry point: the loader never answers.
    root = tmp_path / "root"
    (root / "lib" / "systemwine" / "x86_64-unix").mkdir(parents=True)
    os.symlink("/usr/lib/x86_64-linux-gnu/wine/x86_64-unix/libwine.so.1", root / "lib/systemwine/x86_64-unix/ntdll.so")
    host = LoaderHost(world, str(root))
    try:
        tool = wine_tool(world, host.path, "refused")
        out, err = tool.communicate(b"", timeout=WAIT)
        assert tool.returncode == 7 and out.rstrip() == b"hello refused", err
        assert "/ntdll.so" not in host.maps()
        assert wait_for(lambda: "Failed to find symbol '__wine_main'" in open(host.log).read(), WAIT), \
            (open(host.log).read(), open(os.path.join(world.tmp, "tool.log")).read())
        assert host.proc.poll() is None
    finally:
        host.stop()
