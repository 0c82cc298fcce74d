"""Shared set-up of the engine's end-to-end tests: a private home and bottle folder per test,
the engine's tools from the built bundle, a Windows test program built with mingw-w64, and the
pristine template prefix shared by all tests through TQ_TEMPLATE_CACHE."""

import os
import subprocess
import sys

import pytest

ROOT = os.environ.get("TQ_ROOT", "")
HERE = os.path.dirname(os.path.abspath(__file__))

if ROOT:
    sys.path.insert(0, os.path.join(ROOT, "lib", "python"))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))
from windows_programs import build_tqtest, have_mingw  # noqa: E402


def tool(name):
    return os.path.join(ROOT, "bin", name)


@pytest.fixture(scope="session")
def test_program(tmp_path_factory):
    """tqtest.exe, built once per test run with the icon and version resource."""
    if not have_mingw():
        pytest.skip("mingw-w64 is not installed")
    return build_tqtest(tmp_path_factory.mktemp("tqtest"))


@pytest.fixture(autouse=True)
def engine_env(tmp_path, monkeypatch):
    if not ROOT or not os.path.isdir(os.path.join(ROOT, "bin")):
        pytest.skip("TQ_ROOT does not name a built product root")
    home = tmp_path / "home"
    home.mkdir()
    bottles = tmp_path / "bottles"
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(home / ".config"))
    monkeypatch.setenv("XDG_DATA_HOME", str(home / ".local" / "share"))
    monkeypatch.setenv("XDG_CACHE_HOME", str(home / ".cache"))
    monkeypatch.setenv("TQ_BOTTLE_PATH", str(bottles))
    monkeypatch.delenv("TQ_MANAGED_BOTTLE_PATH", raising=False)
    monkeypatch.delenv("TQ_LAUNCH_NOTIFY_SOCKET", raising=False)
    if not os.environ.get("TQ_TEMPLATE_CACHE"):
        monkeypatch.setenv("TQ_TEMPLATE_CACHE", str(tmp_path / "templates"))
    monkeypatch.setenv("WINEDEBUG", "-all")
    monkeypatch.setenv("WINEDLLOVERRIDES", "mscoree,mshtml=")
    from tqengine.install import profiles
    profiles.forget()
    yield {"home": str(home), "bottles": str(bottles), "tmp": str(tmp_path)}
    # No Wine process of the test may outlive it.
    if bottles.is_dir():
        for entry in bottles.iterdir():
            if entry.is_dir() and not entry.is_symlink():
                env = dict(os.environ, WINEPREFIX=str(entry))
                subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)


def run(name, *args, check=True, timeout=900, **kwargs):
    result = subprocess.run([tool(name)] + [str(a) for a in args], capture_output=True,
                            timeout=timeout, stdin=subprocess.DEVNULL, **kwargs)
    result.out = result.stdout.decode("utf-8", "replace")
    result.err = result.stderr.decode("utf-8", "replace")
    if check and result.returncode != 0:
        raise AssertionError("%s %s failed (%d): %s%s" % (name, " ".join(map(str, args)),
                                                          result.returncode, result.out,
                                                          result.err))
    return result


def bottle_path(env, name):
    return os.path.join(env["bottles"], name)
