"""The engine's readers of Windows formats (shortcuts, registry text, command lines) and its
bottle-name rules."""

import os
import struct

import pytest

import tqutils
from tqengine import bottles, lnk, registry


# --- Shortcuts --------------------------------------------------------------------------------

def test_shortcut_round_trip_keeps_every_field():
    data = lnk.build("C:\\Program Files\\Ünïcode App\\app.exe", arguments='/open "a b.txt"',
                     working_dir="C:\\Program Files\\Ünïcode App", description="Ein Programm",
                     icon_location="C:\\windows\\app.ico", icon_index=-3)
    sc = lnk.parse(data)
    assert sc.target == "C:\\Program Files\\Ünïcode App\\app.exe"
    assert sc.arguments == '/open "a b.txt"'
    assert sc.working_dir == "C:\\Program Files\\Ünïcode App"
    assert sc.description == "Ein Programm"
    assert (sc.icon_location, sc.icon_index) == ("C:\\windows\\app.ico", -3)


def test_shortcut_strings_counted_with_their_terminator():
    # Wine counts the terminating NUL of each string; it must not end up in the values.
    data = bytearray(lnk.build("C:\\a.exe"))
    flags = struct.unpack_from("<I", data, 0x14)[0] | lnk.HAS_ARGUMENTS
    struct.pack_into("<I", data, 0x14, flags)
    tail = data[-4:]
    arg = "/x\0".encode("utf-16-le")
    data = bytes(data[:-4]) + struct.pack("<H", 3) + arg + bytes(tail)
    assert lnk.parse(data).arguments == "/x"


@pytest.mark.parametrize("cut", [0, 10, 0x4C, 0x4C + 8, -6])
def test_damaged_shortcuts_raise_lnk_error(cut):
    data = lnk.build("C:\\dir\\prog.exe", arguments="x", description="y")
    with pytest.raises(lnk.LnkError):
        lnk.parse(data[:cut] if cut >= 0 else data[:cut - 40])


def test_shortcut_with_huge_link_info_size_is_rejected():
    data = bytearray(lnk.build("C:\\prog.exe"))
    struct.pack_into("<I", data, 0x4C, 0x7FFFFFFF)
    with pytest.raises(lnk.LnkError):
        lnk.parse(bytes(data))


def test_not_a_shortcut():
    with pytest.raises(lnk.LnkError):
        lnk.parse(b"MZ" + b"\0" * 200)


# --- Registry text ------------------------------------------------------------------------------

WINE_FILE = r'''WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Classes\\.tqx] 1700000000
#time=1d9
@="TqTest.Document"
"Content Type"="application/x-tq"

[Software\\Classes\\TqTest.Document\\shell\\open\\command] 1700000000
@=str(2):"\"%ProgramFiles%\\Tq\\tq.exe\" \"%1\""

[Software\\Wine\\Direct3D] 1700000000
"csmt"=dword:00000000
"Blob"=hex:01,02,\
  03,04

[Control Panel\\International\\\xd83c\xdf0e] 1700000000
"Name"="caf\xe9 \"quoted\" \\ back"
"Octal"="a\001b"
'''

REGEDIT_EXPORT = '''Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Classes\\.tqy]
@="TqY.Doc"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\TqY.Doc\\shell\\open\\command]
@="\\"C:\\\\Program Files\\\\Tq\\\\tq.exe\\" \\"%1\\""
"Expand"=hex(2):43,00,3a,00,5c,00,00,00
'''


def test_wine_registry_file():
    keys = registry.parse_text(WINE_FILE)
    assert keys["software\\classes\\.tqx"].values[""] == "TqTest.Document"
    assert keys["software\\classes\\.tqx"].values["content type"] == "application/x-tq"
    command = keys["software\\classes\\tqtest.document\\shell\\open\\command"].values[""]
    assert command == '"%ProgramFiles%\\Tq\\tq.exe" "%1"'
    d3d = keys["software\\wine\\direct3d"].values
    assert d3d["csmt"] == 0 and d3d["blob"] == b"\x01\x02\x03\x04"
    intl = keys["control panel\\international\\\U0001f30e"].values
    assert intl["name"] == 'café "quoted" \\ back'
    assert intl["octal"] == "a\x01b"


def test_regedit_export_keeps_backslashes_in_key_names():
    keys = registry.parse_text(REGEDIT_EXPORT, escaped_keys=False)
    command = keys["hkey_local_machine\\software\\classes\\tqy.doc\\shell\\open\\command"]
    assert command.values[""] == '"C:\\Program Files\\Tq\\tq.exe" "%1"'
    assert command.values["expand"] == "C:\\"


FAKE_REGEDIT = r"""#!/usr/bin/env python3
# A stand-in Wine loader for "regedit /E <file> <key>": the first FAKE_FAILURES exports end as
# when the wineserver goes away under them (FAKE_HOW "exit": an error status; "empty": only the
# header, status 0); later ones write the machine's .tqy class and a user key.
import os, sys
count_file = os.path.join(os.environ["WINEPREFIX"], "exports")
n = int(open(count_file).read()) if os.path.exists(count_file) else 0
open(count_file, "w").write(str(n + 1))
failing = n < int(os.environ["FAKE_FAILURES"])
if failing and os.environ["FAKE_HOW"] == "exit":
    sys.exit(1)
root = sys.argv[4].split("\\")[0]
with open(sys.argv[3], "w") as f:
    f.write("Windows Registry Editor Version 5.00\n\n")
    if failing:
        pass
    elif root == "HKEY_LOCAL_MACHINE":
        f.write("[HKEY_LOCAL_MACHINE\\Software\\Classes\\.tqy]\n@=\"FromExport\"\n")
    else:
        f.write("[HKEY_CURRENT_USER\\Software]\n")
"""


@pytest.mark.parametrize("failures, how, server_after_failure, expected", [
    (0, "exit", True, "FromExport"),    # a running server answers through regedit
    (2, "exit", True, "FromExport"),    # a failed export is tried again while a server runs
    (2, "empty", True, "FromExport"),   # so is one that wrote no key
    (2, "exit", False, "FromFiles"),    # the server ended during the export: its files are read
    (9, "exit", True, "FromFiles"),     # exports that keep failing fall back to the files
    (9, "empty", True, "FromFiles"),
])
def test_live_registry_read_survives_a_failed_export(engine_env, monkeypatch, failures, how,
                                                      server_after_failure, expected):
    from tqengine import winerun
    prefix = os.path.join(engine_env["tmp"], "prefix")
    os.makedirs(prefix)
    with open(os.path.join(prefix, "system.reg"), "w") as f:
        f.write("WINE REGISTRY Version 2\n\n[Software\\\\Classes\\\\.tqy] 1\n@=\"FromFiles\"\n")
    with open(os.path.join(prefix, "user.reg"), "w") as f:
        f.write("WINE REGISTRY Version 2\n")
    loader = os.path.join(engine_env["tmp"], "fake-wine")
    with open(loader, "w") as f:
        f.write(FAKE_REGEDIT)
    os.chmod(loader, 0o755)
    monkeypatch.setenv("TQ_WINE_LOADER", loader)
    monkeypatch.setenv("FAKE_FAILURES", str(failures))
    monkeypatch.setenv("FAKE_HOW", how)
    # The server runs when the read starts; after a failed export it runs or not, as given.
    answers = iter([True])
    monkeypatch.setattr(winerun, "server_running",
                        lambda p: next(answers, server_after_failure))

    reg = registry.load(prefix)
    assert reg.classes_key(".tqy").values[""] == expected


def test_user_classes_override_machine_classes():
    machine = registry.parse_text('[Software\\\\Classes\\\\.a]\n@="M"\n"Only"="m"\n')
    user = registry.parse_text('[Software\\\\Classes\\\\.a]\n@="U"\n')
    reg = registry.Registry(machine, user)
    key = reg.classes_key(".A")
    assert key.values[""] == "U" and key.values["only"] == "m"
    assert reg.class_subkeys("") == {".a"}


# --- Command lines ------------------------------------------------------------------------------

@pytest.mark.parametrize("line, words", [
    ('"C:\\Program Files\\a.exe" /x "y z"', ["C:\\Program Files\\a.exe", "/x", "y z"]),
    ('C:\\dir\\b.exe', ["C:\\dir\\b.exe"]),
    ('a.exe "x\\"y" z', ["a.exe", 'x"y', "z"]),
    ('a.exe x\\\\"y z"', ["a.exe", "x\\y z"]),
    ('a.exe C:\\path\\ "q"', ["a.exe", "C:\\path\\", "q"]),
    ('a.exe "a""b"', ["a.exe", 'a"b']),
    ('   ', []),
    ('"C:\\x\\"y', ["C:\\x\\", "y"]),
])
def test_command_line_splitting(line, words):
    assert tqutils.cmdline_to_argv(line) == words


@pytest.mark.parametrize("words", [
    ["C:\\Program Files\\a.exe", "two words", 'quote"inside', "trail\\", "", "x\\\\\"y"],
])
def test_command_line_joining_splits_back(words):
    assert tqutils.cmdline_to_argv(tqutils.argv_to_cmdline(words)) == words


@pytest.mark.parametrize("path, folder", [
    ("C:\\Program Files\\app.exe", "C:\\Program Files"),
    ("C:\\app.exe", "C:\\"),
    ("/usr/bin/env", "/usr/bin"),
    ("/env", "/"),
    ("notepad", ""),
    ("", ""),
])
def test_dirname(path, folder):
    assert tqutils.windows_or_unix_dirname(path) == folder


# --- Bottle names -------------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["", "  ", "a/b", "..", ".hidden", "-rf", "tab\tname",
                                  "new\nline", "default", "DEFAULT", "x" * 201])
def test_refused_bottle_names(name):
    with pytest.raises(bottles.BottleError):
        bottles.validate_name(name)


@pytest.mark.parametrize("name", ["Office", "My Bottle 2", "Ünïcødé", "a.b", "x" * 200,
                                  "Steam & Games (old)"])
def test_accepted_bottle_names(name):
    assert bottles.validate_name(name) == name


def test_ending_a_bottle_waits_for_a_registry_export_in_flight(engine_env, monkeypatch):
    """An export that started before the bottle is ended finishes first: one that started as its
    wineserver ends would bring a new server up for the bottle."""
    import threading
    import time
    from tqengine import winerun
    prefix = os.path.join(engine_env["tmp"], "prefix")
    os.makedirs(prefix)
    events = os.path.join(engine_env["tmp"], "events")
    loader = os.path.join(engine_env["tmp"], "fake-wine")
    with open(loader, "w") as f:
        f.write("#!/bin/sh\necho export-start >> %s\nsleep 1\n"
                "printf 'REGEDIT4\\n\\n[%%s\\\\Software]\\n' \"${4%%%%\\\\*}\" > \"$3\"\n"
                "echo export-end >> %s\n" % (events, events))
    alive = os.path.join(engine_env["tmp"], "server-alive")
    open(alive, "w").close()
    server = os.path.join(engine_env["tmp"], "fake-wineserver")
    with open(server, "w") as f:
        f.write("#!/bin/sh\necho \"server $1\" >> %s\n[ \"$1\" = -k ] && rm -f %s\nexit 0\n"
                % (events, alive))
    os.chmod(loader, 0o755)
    os.chmod(server, 0o755)
    monkeypatch.setenv("TQ_WINE_LOADER", loader)
    monkeypatch.setenv("TQ_WINESERVER", server)
    monkeypatch.setattr(winerun, "server_running", lambda p: os.path.exists(alive))

    reader = threading.Thread(target=registry.load, args=(prefix,))
    reader.start()
    while not os.path.exists(events):
        time.sleep(0.01)

    killer = threading.Thread(target=winerun.kill_bottle, args=(prefix,))
    killer.start()
    reader.join(30)
    killer.join(30)
    with open(events) as f:
        lines = f.read().split()
    kill_at = lines.index("-k") if "-k" in lines else -1
    assert kill_at > 0 and lines.count("export-end") == 2, lines
    assert max(i for i, x in enumerate(lines) if x == "export-end") < kill_at, lines


def test_a_wineserver_that_still_holds_its_lock_counts_as_running(engine_env):
    """An ending wineserver closes its socket first and writes the registry files after: until
    its lock is free the bottle's files are not current, so the server still counts."""
    import shutil
    import subprocess
    import sys
    import tempfile
    from tqengine import winerun
    prefix = os.path.join(engine_env["tmp"], "prefix")
    os.makedirs(prefix)
    folder = tempfile.mkdtemp(prefix="wine-tqtest-", dir="/tmp")
    try:
        with open(os.path.join(prefix, "wineserver"), "w") as f:
            f.write(os.path.basename(folder))
        st = os.stat(prefix)
        server_dir = os.path.join(folder, "server-%x-%x" % (st.st_dev, st.st_ino))
        os.makedirs(server_dir)
        lock = os.path.join(server_dir, "lock")
        open(lock, "w").close()
        assert not winerun.server_running(prefix)

        # Another process holds the lock, as the server does until it has exited.
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, sys\nf = open(sys.argv[1], 'r+')\nfcntl.lockf(f, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\nsys.stdin.read()", lock],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            assert holder.stdout.readline().strip() == "held"
            assert winerun.server_running(prefix)
        finally:
            holder.stdin.close()
            holder.wait(10)
        assert not winerun.server_running(prefix)
    finally:
        shutil.rmtree(folder)
