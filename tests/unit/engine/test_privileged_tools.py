"""The privileged launcher tqbounce and the product upgrade tool tqupgrade, run as the
application runs them (the built tools, as separate processes) on stand-in bottles."""

import json
import os
import stat
import subprocess

import pytest

from conftest import ROOT, snapshot


def run(path, *args, env=None):
    result = subprocess.run([os.path.join(ROOT, path)] + list(args), capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=120, env=env)
    result.out = result.stdout.decode("utf-8", "replace")
    result.err = result.stderr.decode("utf-8", "replace")
    return result


@pytest.fixture
def managed(engine_env, monkeypatch, tmp_path):
    folder = tmp_path / "managed"
    monkeypatch.setenv("TQ_MANAGED_BOTTLE_PATH", str(folder))
    return str(folder)


PUBLISH = ["tqbottle", "--copy", "b1", "--bottle", "published_b1", "--scope", "managed",
           "--install"]
UPGRADE = ["wine", "--bottle", "b1", "--scope", "managed", "--ux-app", "true"]
DELETE = ["tqbottle", "--delete", "--bottle", "published_b1", "--force", "--scope", "managed"]


@pytest.mark.parametrize("argv, reason", [
    ([], "no tool named"),
    (["tqstart", "--bottle", "b1", "--", "C:\\x.exe"], "not run with privileges"),
    (["/bin/sh", "-c", "id"], "not run with privileges"),
    (["tqbottle", "--delete", "b1", "--bottle", "x", "--scope", "managed", "--install"],
     "takes exactly"),
    (["tqbottle", "--rename", "b1", "--bottle", "x", "--scope", "managed", "--install"],
     "unexpected argument '--rename'"),
    (DELETE[:5] + ["private", "managed"], "unexpected argument 'private'"),
    (DELETE[:6] + ["private"], "unexpected argument 'private'"),
    (DELETE[:3] + ["../b1"] + DELETE[4:], "slash"),
    (DELETE[:4] + ["--force", "--force", "--scope"], "unexpected argument '--force'"),
    (PUBLISH + ["--force"], "takes exactly"),
    (PUBLISH[:-1], "takes exactly"),
    (UPGRADE[:4] + ["private", "--ux-app", "true"], "unexpected argument 'private'"),
    (UPGRADE[:6] + ["false"], "unexpected argument"),
    (["tqbottle", "--copy", "../b1", "--bottle", "x", "--scope", "managed", "--install"], "slash"),
    (["tqbottle", "--copy", "b1", "--bottle", "a/b", "--scope", "managed", "--install"], "slash"),
    (["tqbottle", "--copy", "b1", "--bottle", "a..b", "--scope", "managed", "--install"], '".."'),
    (["wine", "--bottle", "--force", "--scope", "managed", "--ux-app", "true"], "hyphen"),
    (["wine", "--bottle", "b\n1", "--scope", "managed", "--ux-app", "true"], "control"),
    (["wine", "--bottle", "b\x1b1", "--scope", "managed", "--ux-app", "true"], "control"),
    (["wine", "--bottle", "", "--scope", "managed", "--ux-app", "true"], "empty"),
    (["wine", "--bottle", "x" * 300, "--scope", "managed", "--ux-app", "true"], "too long"),
])
def test_bounce_refuses_everything_but_the_three_forms(managed, fake_bottle, argv, reason):
    fake_bottle("b1")
    before = snapshot(os.path.dirname(managed))
    result = run("bin/tqbounce", *argv)
    assert result.returncode == 2, result.err
    assert result.err.startswith("tqbounce: refused: ") and reason in result.err, result.err
    assert snapshot(os.path.dirname(managed)) == before


def test_bounce_publishes_a_copy_readable_by_all(engine_env, managed, fake_bottle):
    source = fake_bottle("b1")
    os.chmod(os.path.join(source, "system.reg"), 0o600)
    before = snapshot(source)
    result = run("bin/tqbounce", *PUBLISH)
    assert result.returncode == 0, result.err
    published = os.path.join(managed, "published_b1")
    assert os.path.isfile(os.path.join(published, "tqbottle.json"))
    for dirpath, dirnames, filenames in os.walk(published):
        for name in dirnames + filenames:
            st = os.lstat(os.path.join(dirpath, name))
            if not stat.S_ISLNK(st.st_mode):
                assert st.st_mode & stat.S_IROTH and not st.st_mode & stat.S_IWOTH, name
    assert snapshot(source) == before
    # Publishing again under the same name fails and changes nothing.
    again = snapshot(managed)
    result = run("bin/tqbounce", *PUBLISH)
    assert result.returncode == 1 and "already exists" in result.err
    assert snapshot(managed) == again


def test_bounce_deletes_a_published_bottle_and_only_that(engine_env, managed, fake_bottle):
    source = fake_bottle("b1")
    assert run("bin/tqbounce", *PUBLISH).returncode == 0
    private = snapshot(source)
    result = run("bin/tqbounce", *DELETE)
    assert result.returncode == 0, result.err
    assert not os.path.exists(os.path.join(managed, "published_b1"))
    assert snapshot(source) == private
    # A private bottle is not reached by the managed scope; a second delete finds nothing.
    for name in ("b1", "published_b1"):
        result = run("bin/tqbounce", *(DELETE[:3] + [name] + DELETE[4:]))
        assert result.returncode == 1 and "no bottle named" in result.err, result.err
    assert snapshot(source) == private


def test_bounce_publish_of_a_missing_bottle_fails_and_adds_nothing(managed):
    result = run("bin/tqbounce", *PUBLISH)
    assert result.returncode == 1 and "no bottle named" in result.err
    assert not os.path.exists(os.path.join(managed, "published_b1"))


def test_bounce_never_runs_wine_as_root(managed, fake_bottle):
    if os.geteuid() != 0:
        pytest.skip("needs root")
    fake_bottle("b1", folder=managed, meta={"version": 0})
    result = run("bin/tqbounce", *UPGRADE)
    assert result.returncode == 1 and "never runs as root" in result.err
    # An up-to-date bottle needs no Wine at all.
    fake_bottle("b2", folder=managed)
    result = run("bin/tqbounce", "wine", "--bottle", "b2", "--scope", "managed", "--ux-app", "true")
    assert result.returncode == 0 and "up to date" in result.out


@pytest.mark.parametrize("argv, reason", [
    ([], "--productid must name Tamarack"),
    (["--productid", "TamarackGames"], "--productid must name Tamarack"),
    (["--productid"], "needs a value"),
    (["--productid", "Tamarack", "--bottle", "x"], "unexpected argument --bottle"),
])
def test_upgrade_tool_refuses_wrong_calls(argv, reason):
    result = run("lib/tqupgrade", *argv)
    assert result.returncode == 2 and reason in result.err, result.err


def test_upgrade_tool_records_the_version_and_leaves_foreign_prefixes(engine_env, fake_bottle):
    fake_bottle("Current")
    foreign = fake_bottle("Foreign", meta=False)
    before = snapshot(foreign)
    result = run("lib/tqupgrade", "--productid", "Tamarack", "--old-version", "14.0.0")
    assert result.returncode == 0, result.err
    assert result.out == ""
    with open(os.path.join(engine_env["home"], ".config", "Tamarack", "upgrade.json")) as f:
        data = json.load(f)
    assert data["old_version"] == "14.0.0"
    assert snapshot(foreign) == before
