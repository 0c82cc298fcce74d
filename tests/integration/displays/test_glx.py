"""OpenGL on the embedded server: the GLX back end is loaded, Mesa's clients render through it
and their windows show on the host, turning."""
import os
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import HostX, Tamarack, wait_for  # noqa: E402


def run(*cmd, display):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=60, env=env)


@pytest.fixture(scope="module")
def host():
    with HostX() as h:
        yield h


@pytest.fixture(scope="module")
def tamarack(host):
    with Tamarack(env={"DISPLAY": host.display, "TQ_FRONTEND_ONLY": "1"}) as t:
        t.wait_display()
        yield t


def host_window(host, size):
    """The host window of that size (the front-end alone gives frames no titles)."""
    tree = run("xwininfo", "-root", "-tree", display=host.display).stdout
    for line in tree.splitlines():
        if " %s+" % size in line:
            return line.split()[0]
    return None


def test_glxinfo_names_the_renderer(tamarack):
    out = run("glxinfo", "-B", display=tamarack.display)
    assert out.returncode == 0, out.stderr
    assert "OpenGL renderer string:" in out.stdout
    assert "direct rendering: Yes" in out.stdout
    assert "Could not find GLX bundle" not in tamarack.log()
    # The extension is there for every client, also those that only ask the server.
    ext = run("xdpyinfo", "-queryExtensions", display=tamarack.display).stdout
    assert "GLX" in ext


def test_glxgears_turns_in_its_host_window(host, tamarack):
    size = "257x263"
    gears = subprocess.Popen(["glxgears", "-geometry", size], env=dict(os.environ, DISPLAY=tamarack.display),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        assert wait_for(lambda: host_window(host, size), timeout=60), tamarack.log()
        window = host_window(host, size)

        def image():
            return subprocess.run(["xwd", "-silent", "-id", window], capture_output=True,
                                  timeout=60, env=dict(os.environ, DISPLAY=host.display)).stdout

        first = image()
        assert wait_for(lambda: image() != first, timeout=30), "the gears did not turn on the host"
        assert gears.poll() is None, gears.stderr.read()
    finally:
        gears.terminate()
        gears.wait(10)
