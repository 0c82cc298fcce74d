"""`tqbottle` killed during an archive or a restore: its hidden partial archive and its staging
folder stay behind until the next run of the engine, which removes what a process that no longer
runs left, and never what a running one is still writing."""

import glob
import os
import signal
import subprocess
import time

from conftest import bottle_path, run, tool


def dead_pid():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def start(*args):
    return subprocess.Popen([tool("tqbottle")] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for(predicate, timeout=300):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.01)
    return None


def kill(proc):
    proc.send_signal(signal.SIGKILL)
    proc.wait(60)


def test_leftovers_of_a_killed_tool_go_with_the_next_run_those_of_a_running_one_stay(engine_env):
    env = engine_env
    run("tqbottle", "--create", "--bottle", "Office")
    folder = os.path.join(env["tmp"], "archives")
    os.mkdir(folder)
    archive = os.path.join(folder, "Office.tqarchive")

    # Archive: the partial file of the running tool survives another run of the engine; once the
    # tool is killed, the next run removes it.
    writer = start("--archive", archive, "--bottle", "Office")
    partial = wait_for(lambda: glob.glob(os.path.join(folder, ".Office.tqarchive.*.partial")))
    assert partial, "no partial archive appeared"
    assert ".%d-" % writer.pid in partial[0]
    run("tqbottle", "--list")
    assert os.path.exists(partial[0]) and writer.poll() is None
    kill(writer)
    assert os.path.exists(partial[0])
    run("tqbottle", "--list")
    assert os.listdir(folder) == []

    # Restore: the same for the staging folder of the new bottle.
    run("tqbottle", "--archive", archive, "--bottle", "Office")
    reader = start("--restore", archive, "--bottle", "Copy")
    staging = wait_for(lambda: glob.glob(os.path.join(env["bottles"], ".tq-new-%d-*" % reader.pid)))
    assert staging, os.listdir(env["bottles"])
    # However old it looks, a running process's folder stays.
    os.utime(staging[0], (time.time() - 7200, time.time() - 7200))
    run("tqbottle", "--list")
    assert os.path.isdir(staging[0]) and reader.poll() is None
    kill(reader)
    listed = run("tqbottle", "--list").out.split()
    assert not os.path.exists(staging[0])
    assert "Copy" not in listed and not os.path.exists(bottle_path(env, "Copy"))
    assert not [n for n in os.listdir(env["bottles"]) if n.startswith((".tq-new-", ".tq-trash-"))]
    assert os.path.isfile(archive), "the finished archive is the user's and stays"


def test_only_leftovers_named_for_a_process_that_is_gone_are_removed(engine_env):
    env = engine_env
    os.makedirs(env["bottles"])
    sleeper = subprocess.Popen(["sleep", "600"])
    try:
        gone, alive = dead_pid(), sleeper.pid
        names = {
            ".tq-new-%d-0a1b" % gone: False, ".tq-trash-%d-0a1b" % gone: False,
            ".tq-new-%d-0a1b" % alive: True, ".tq-trash-%d-0a1b" % alive: True,
            ".tq-new-older": True,       # no owner in the name and touched just now
        }
        for name in names:
            os.makedirs(os.path.join(env["bottles"], name, "drive_c"))
        # A partial archive noted by a process that is gone, one noted by a running process, and
        # a note of a gone process naming a file that is not its partial archive.
        notes = os.path.join(env["home"], ".local", "state", "Tamarack", "partial")
        os.makedirs(notes)
        kept = os.path.join(env["tmp"], "kept.txt")
        files = {
            os.path.join(env["tmp"], ".A.tqarchive.%d-0a1b.partial" % gone): (gone, False),
            os.path.join(env["tmp"], ".B.tqarchive.%d-0a1b.partial" % alive): (alive, True),
            kept: (gone, True),
        }
        for i, (path, (pid, _)) in enumerate(files.items()):
            with open(path, "wb") as f:
                f.write(b"data")
            with open(os.path.join(notes, "%d-%04x" % (pid, i)), "wb") as f:
                f.write(path.encode())

        run("tqbottle", "--list")
        for name, stays in names.items():
            assert os.path.isdir(os.path.join(env["bottles"], name)) == stays, name
        for path, (pid, stays) in files.items():
            assert os.path.exists(path) == stays, path
        assert sorted(int(n.split("-")[0]) for n in os.listdir(notes)) == [alive]
    finally:
        sleeper.kill()
        sleeper.wait()
