"""A Windows program installed into the bottle "b1" while Tamarack runs (its Start Menu shortcut
made by the program through Wine, its ".tqx" type registered in the bottle's registry): the
running Tamarack makes its launcher in the programs folder with a desktop entry, the desktop
starts the program in b1 from that entry, and a ".tqx" file opened through the desktop
(`gio open`) runs the program in b1 with the file, while the user's default handlers stay as
they were."""

import glob
import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tamarack_harness import BottleWorld, free_display, stop_tamarack, wait_for  # noqa: E402
from tamarack_harness import desktop_entry_of as harness_desktop_entry_of  # noqa: E402
from windows_programs import build_tqtest, have_mingw  # noqa: E402

PROGRAM = "C:\\Program Files\\TqTest\\tqtest.exe"
TQX_TYPE = "application/x-tamarack-ext-tqx"


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    if not have_mingw():
        pytest.skip("mingw-w64 is not installed")
    w = BottleWorld(tmp_path_factory.mktemp("world"))
    try:
        w.program = build_tqtest(tmp_path_factory.mktemp("tqtest"))
        # The bottle exists before start-up, so the collection lists it; it has no programs yet.
        w.b1 = w.create_bottle("b1")
        yield w
    finally:
        w.close()


def desktop_entry_of(world, bundle):
    """The desktop entry (path, text) that registers the bundle, or None."""
    return harness_desktop_entry_of(world.env, bundle)


def gio(world, *args):
    # The launcher it starts lives as long as its program and shares gio's output: gio's own
    # output goes to a file, not to a pipe that would stay open.
    with open(os.path.join(world.tmp, "gio.log"), "ab+") as out:
        done = subprocess.run(["gio"] + list(args), env=world.env, stdout=out, stderr=out, timeout=60,
                              stdin=subprocess.DEVNULL)
        out.seek(0)
        done.stderr = out.read()
    return done


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError:
        return None


def test_installed_program_becomes_a_launcher_the_desktop_starts(world):
    # With its X clients: a launcher runs its program once Tamarack's display is ready.
    app = world.start_tamarack(args=[":%d" % free_display()])
    try:
        # Install while Tamarack runs: the program makes its shortcut, the registry gets its type,
        # and the engine writes the bottle's lists, which Tamarack watches.
        folder = os.path.join(world.b1, "drive_c", "Program Files", "TqTest")
        os.makedirs(folder)
        shutil.copy(world.program, folder)
        world.tool("wine", "--bottle", "b1", "--", PROGRAM, "/install")
        world.register_document_type("b1", ".tqx", "TqTest.Document", "TQ Test Document",
                                     '"%s" /write C:\\assoc.txt "%%1"' % PROGRAM)
        world.tool("tqmenu", "--bottle", "b1")

        programs = os.path.join(world.home, "Applications", "Tamarack")
        bundle = wait_for(lambda: next(iter(glob.glob(os.path.join(programs, "**", "TQ Test.app"),
                                                      recursive=True)), None), 60)
        assert bundle, app.log()
        # Its desktop entry shows in the menu and, after the associations pass, declares the type.
        found = wait_for(lambda: (lambda e: e if e and TQX_TYPE in e[1] else None)(
            desktop_entry_of(world, bundle)), 60)
        assert found, (app.log(), os.listdir(os.path.join(world.env["XDG_DATA_HOME"], "applications")))
        entry, text = found
        assert "Name=TQ Test\n" in text
        assert "NoDisplay" not in text
        assert "Icon=" in text

        # Started from the desktop: the shortcut's command runs in b1.
        args_file = os.path.join(world.b1, "drive_c", "tqtest-args.txt")
        launched = gio(world, "launch", entry)
        assert launched.returncode == 0, launched.stderr
        assert wait_for(lambda: read_lines(args_file) is not None, 120), app.log()

        # A ".tqx" document opened through the desktop reaches the program in b1 with its path;
        # the desktop finds the launcher by the type it declares: no default handler was set.
        try:
            with open(os.path.join(world.env["XDG_CONFIG_HOME"], "mimeapps.list")) as f:
                assert TQX_TYPE not in f.read()
        except FileNotFoundError:
            pass
        index = os.path.join(world.env["XDG_DATA_HOME"], "applications", "mimeinfo.cache")
        assert wait_for(lambda: TQX_TYPE + "=" in "\n".join(read_lines(index) or []), 30)
        doc = os.path.join(world.tmp, "my letter.tqx")
        with open(doc, "w") as f:
            f.write("x")
        opened = gio(world, "open", doc)
        assert opened.returncode == 0, opened.stderr
        assoc_file = os.path.join(world.b1, "drive_c", "assoc.txt")
        assert wait_for(lambda: read_lines(assoc_file), 120), app.log()
        assert read_lines(assoc_file) == ["Z:" + doc.replace("/", "\\")]
    finally:
        stop_tamarack(app)
