"""Bottles as Wine makes them from each template: every template gives the prefix the Windows
version it names; a text document opens with Wine's own notepad; and a tool run in a bottle's
shell (TQ_BOTTLE set, no --bottle) works in that bottle."""

import os
import time

import pytest

from conftest import bottle_path, run
from tqengine import registry

VERSION_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion"


def windows_version(prefix):
    reg = registry.load(prefix, live=False, machine_keys=(VERSION_KEY,))
    return (reg.machine_value(VERSION_KEY, "ProductName"),
            reg.machine_value(VERSION_KEY, "CurrentMajorVersionNumber"),
            reg.machine_value(VERSION_KEY, "CurrentVersion"))


@pytest.mark.parametrize("template, product, major, version", [
    ("winxp", "Windows XP", None, "5.2"),
    ("win7", "Windows 7", None, "6.1"),
    ("win10", "Windows 10", 10, None),
])
def test_template_gives_the_windows_version_it_names(engine_env, template, product, major,
                                                     version):
    run("tqbottle", "--create", "--bottle", "V", "--template", template)
    name, major_number, current = windows_version(bottle_path(engine_env, "V"))
    assert product in (name or ""), name
    if version is not None:
        assert current == version
    if major is not None:
        assert major_number == major


def processes_in(prefix, image):
    """Pids of the processes of the bottle whose command line names the image."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().lower()
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if image.encode() in cmdline and ("WINEPREFIX=" + prefix).encode() in environ:
            found.append(int(pid))
    return found


def test_text_document_opens_with_wines_notepad(engine_env):
    if not os.environ.get("DISPLAY"):
        pytest.skip("notepad needs a display")
    run("tqbottle", "--create", "--bottle", "Docs", "--template", "win10")
    prefix = bottle_path(engine_env, "Docs")
    doc = os.path.join(engine_env["tmp"], "read me.txt")
    with open(doc, "w") as f:
        f.write("hello\n")
    result = run("tqstart", "--bottle", "Docs", "--untrusted", doc, check=False)
    assert "error 31" not in result.err, result.err
    assert result.returncode == 0, result.err
    deadline = time.monotonic() + 120
    while not processes_in(prefix, "notepad.exe"):
        assert time.monotonic() < deadline, "notepad did not start in the bottle"
        time.sleep(0.2)


def test_tools_in_a_bottles_shell_work_in_that_bottle(engine_env):
    run("tqbottle", "--create", "--bottle", "First", "--template", "win7")
    run("tqbottle", "--create", "--bottle", "Second", "--template", "win7")
    env = dict(os.environ, TQ_BOTTLE="Second")
    run("wine", "--", "cmd", "/c", "echo shell> C:\\where.txt", env=env)
    assert os.path.isfile(os.path.join(bottle_path(engine_env, "Second"), "drive_c", "where.txt"))
    assert not os.path.exists(os.path.join(bottle_path(engine_env, "First"), "drive_c",
                                           "where.txt"))
