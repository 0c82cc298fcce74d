"""A Windows program installed into a real bottle: its Start Menu shortcut (made by the program
through Wine) appears in "tqmenu_macosx.plist", the file type it registers in
"tqassoc_macosx.plist"; the tools start the menu entry, documents and programs, report the two
failures the application recognises, and tell the launch-feedback socket."""

import os
import plistlib
import shutil
import socket
import struct
import subprocess
import threading
import time

import pytest

from conftest import bottle_path, run, tool

PROGRAM_DIR = "C:\\Program Files\\TqTest"
PROGRAM = PROGRAM_DIR + "\\tqtest.exe"


def read_plist(path):
    with open(path, "rb") as f:
        return plistlib.load(f)


def wait_for(predicate, timeout=120, what="condition"):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.1)


@pytest.fixture
def installed(engine_env, test_program):
    """A bottle with tqtest.exe installed: its shortcut and its ".tqx" file type."""
    run("tqbottle", "--create", "--bottle", "Apps")
    prefix = bottle_path(engine_env, "Apps")
    folder = os.path.join(prefix, "drive_c", "Program Files", "TqTest")
    os.makedirs(folder)
    shutil.copy(test_program, folder)
    run("wine", "--bottle", "Apps", "--", PROGRAM, "/install")
    for args in (["HKCR\\.tqx", "/ve", "/d", "TqTest.Document"],
                 ["HKCR\\TqTest.Document", "/ve", "/d", "TQ Test Document"],
                 ["HKCR\\TqTest.Document\\shell\\open\\command", "/ve", "/d",
                  '"%s" /write C:\\assoc.txt "%%1"' % PROGRAM]):
        run("wine", "--bottle", "Apps", "--", "reg", "add", *args, "/f")
    run("tqmenu", "--bottle", "Apps")
    return prefix


def test_start_menu_shortcut_and_file_type_reach_the_lists(installed):
    prefix = installed
    menu = read_plist(os.path.join(prefix, "desktopdata", "tqmenu", "tqmenu_macosx.plist"))
    (tag, bottle_menu), = menu.items()
    assert bottle_menu["Description"] == "Apps"
    programs = bottle_menu["Children"]["StartMenu/"]["Children"]["Programs/"]["Children"]
    entry = programs["TQ Test/"]["Children"]["TQ Test"]
    assert entry["RawPath"] == "StartMenu/Programs/TQ Test/TQ Test.lnk"
    assert entry["Target"] == PROGRAM
    assert entry["Arguments"] == "/write C:\\tqtest-args.txt"
    assert entry["Command"].startswith(tool("tqmenu") + " --bottle Apps --start ")
    assert entry["RobustIcon"].startswith("%WINEPREFIX%/desktopdata/")
    with open(entry["Icon"], "rb") as f:
        assert f.read(4) == b"\0\0\1\0"

    assoc = read_plist(os.path.join(prefix, "desktopdata", "tqassoc", "tqassoc_macosx.plist"))
    types = assoc[tag]["Extension Associations/"]
    tqx = types[".tqx"]
    assert tqx["Extension"] == "tqx"
    assert tqx["Description"] == "TQ Test Document"
    assert tqx["Application ID"] == "TqTest.Document"
    assert tqx["Application Name"] == "TQ Test"
    assert tqx["Verb"] == "open"
    assert tqx["Command"] == '"%s" /write C:\\assoc.txt "%%1"' % PROGRAM
    # The types of Wine's own programs are no associations of this bottle.
    assert ".txt" not in types and ".rtf" not in types


def test_menu_entry_and_document_start_in_the_bottle(installed, engine_env):
    prefix = installed
    doc = os.path.join(engine_env["tmp"], "my doc.tqx")
    with open(doc, "w") as f:
        f.write("x")
    run("tqmenu", "--bottle", "Apps", "--wait-children", "--start",
        "StartMenu/Programs/TQ Test/TQ Test.lnk", doc)
    with open(os.path.join(prefix, "drive_c", "tqtest-args.txt"), encoding="utf-8") as f:
        assert f.read().splitlines() == ["Z:" + doc.replace("/", "\\")]

    run("tqstart", "--bottle", "Apps", "--wait-children", "--untrusted", doc)
    with open(os.path.join(prefix, "drive_c", "assoc.txt"), encoding="utf-8") as f:
        assert f.read().splitlines() == ["Z:" + doc.replace("/", "\\")]

    # The exit status of a command is the program's.
    result = run("tqstart", "--bottle", "Apps", "--new-console", "--workdir", PROGRAM_DIR, "--",
                 PROGRAM, "/exit", "9", check=False)
    assert result.returncode == 9


def test_tools_report_the_failures_the_application_recognises(installed, engine_env):
    other = os.path.join(engine_env["tmp"], "file.unknownext")
    with open(other, "w") as f:
        f.write("x")
    cases = [
        ("tqstart", ["--bottle", "Apps", "--wait-children", "--untrusted", other], "(error 31)"),
        ("tqstart", ["--bottle", "Apps", "--wait-children", "--untrusted",
                     os.path.join(engine_env["tmp"], "gone.tqx")], "No such file or directory"),
        ("tqmenu", ["--bottle", "Apps", "--start", "StartMenu/Programs/Gone.lnk"],
         "No such file or directory"),
        ("wine", ["--bottle", "Apps", "--", "C:\\Program Files\\gone.exe"],
         "No such file or directory"),
        ("wine", ["--bottle", "Apps", "--start", "/nonexistent/x.lnk"],
         "No such file or directory"),
        ("tqstart", ["--bottle", "Nobody", "--", "notepad"], "No such file or directory"),
        # Programs handed over as untrusted documents are not run.
        ("tqstart", ["--bottle", "Apps", "--untrusted",
                     os.path.join(installed, "drive_c", "Program Files", "TqTest", "tqtest.exe")],
         "not run as documents"),
    ]
    for name, args, text in cases:
        result = run(name, *args, check=False)
        assert result.returncode != 0, (name, args)
        assert text in result.err, (name, args, result.err)


def test_launch_feedback_socket_gets_the_word(installed, engine_env):
    path = os.path.join(engine_env["tmp"], "feedback.sock")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    server.settimeout(120)
    received = []

    def accept():
        conn, _ = server.accept()
        with conn:
            data = b""
            while len(data) < 4:
                chunk = conn.recv(4 - len(data))
                if not chunk:
                    break
                data += chunk
            received.append(data)

    thread = threading.Thread(target=accept)
    thread.start()
    env = dict(os.environ, TQ_LAUNCH_NOTIFY_SOCKET=path)
    run("wine", "--bottle", "Apps", "--", PROGRAM, "/exit", "0", env=env)
    thread.join(120)
    server.close()
    assert received == [struct.pack("=I", 0x121)]


def test_lists_follow_the_registry_while_the_bottle_runs(installed, engine_env):
    """While the bottle's wineserver runs, its registry files lag; the lists must not."""
    from tqengine import winerun
    prefix = installed
    sleeper = subprocess.Popen([tool("wine"), "--bottle", "Apps", "--", PROGRAM, "/sleep"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: winerun.server_running(prefix), what="the bottle's wineserver")
        for args in (["HKCR\\.tqy", "/ve", "/d", "TqTest.Other"],
                     ["HKCR\\TqTest.Other\\shell\\open\\command", "/ve", "/d",
                      '"%s" "%%1"' % PROGRAM]):
            run("wine", "--bottle", "Apps", "--", "reg", "add", *args, "/f")
        assert winerun.server_running(prefix)
        run("tqmenu", "--bottle", "Apps")
        assoc = read_plist(os.path.join(prefix, "desktopdata", "tqassoc", "tqassoc_macosx.plist"))
        (types,) = [v["Extension Associations/"] for v in assoc.values()]
        assert ".tqy" in types and ".tqx" in types
    finally:
        from tqengine.api import BottleWrapper
        assert BottleWrapper.initWithName_("Apps").doForceQuit() is True
        sleeper.wait(timeout=120)
