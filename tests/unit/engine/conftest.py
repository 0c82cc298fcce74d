"""Set-up of the engine's unit tests: the engine's modules from the built bundle, a private home
and bottle folder per test, and small stand-in prefixes (folders with the files of a Wine prefix
that the engine looks at) where no Wine process is needed."""

import json
import os
import sys

import pytest

ROOT = os.environ.get("TQ_ROOT", "")
if ROOT:
    sys.path.insert(0, os.path.join(ROOT, "lib", "python"))
# The catalog fixtures shared with the benchmarks.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


@pytest.fixture(autouse=True)
def engine_env(tmp_path, monkeypatch):
    if not ROOT or not os.path.isdir(os.path.join(ROOT, "lib", "python", "tqengine")):
        pytest.skip("TQ_ROOT does not name a built product root")
    home = tmp_path / "home"
    home.mkdir()
    bottles = tmp_path / "bottles"
    bottles.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(home / ".config"))
    monkeypatch.setenv("XDG_DATA_HOME", str(home / ".local" / "share"))
    monkeypatch.setenv("XDG_CACHE_HOME", str(home / ".cache"))
    monkeypatch.setenv("TQ_BOTTLE_PATH", str(bottles))
    monkeypatch.setenv("USER", "tester")
    monkeypatch.delenv("WINEUSERNAME", raising=False)
    monkeypatch.delenv("TQ_MANAGED_BOTTLE_PATH", raising=False)
    import tqutils
    monkeypatch.setattr(tqutils, "TQ_ROOT", ROOT)
    from tqengine.install import profiles
    profiles.forget()
    return {"home": str(home), "bottles": str(bottles), "tmp": str(tmp_path)}


def make_prefix(path, meta=None, user="tester"):
    """A stand-in prefix: registry files, drive C with a user folder, the drive links."""
    os.makedirs(path)
    with open(os.path.join(path, "system.reg"), "w") as f:
        f.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n")
    with open(os.path.join(path, "user.reg"), "w") as f:
        f.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000"
                "\n\n#arch=win64\n\n")
    os.makedirs(os.path.join(path, "drive_c", "windows", "system32"))
    os.makedirs(os.path.join(path, "drive_c", "users", user, "AppData", "Roaming", "Microsoft",
                             "Windows", "Start Menu", "Programs"))
    os.makedirs(os.path.join(path, "dosdevices"))
    os.symlink("../drive_c", os.path.join(path, "dosdevices", "c:"))
    os.symlink("/", os.path.join(path, "dosdevices", "z:"))
    if meta is not False:
        data = {"tag": os.path.basename(path) + "_tag", "template": "winxp", "version": 1,
                "state": "ready"}
        data.update(meta or {})
        with open(os.path.join(path, "tqbottle.json"), "w") as f:
            json.dump(data, f)
    return path


@pytest.fixture
def fake_bottle(engine_env):
    def make(name, folder=None, **kwargs):
        return make_prefix(os.path.join(folder or engine_env["bottles"], name), **kwargs)
    return make


def snapshot(folder):
    """Every path below a folder with its kind and size (to show that nothing changed)."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, folder)
            if rel == ".tq-lock":
                continue
            result[rel] = (st.st_mode, st.st_size if not os.path.isdir(path) else 0,
                           os.readlink(path) if os.path.islink(path) else None)
    return result


@pytest.fixture
def shipped_catalog(engine_env, tmp_path, monkeypatch):
    """Writes recipe data as the catalog shipped with the product."""
    from tqengine.install import profiles
    folder = tmp_path / "shipped"
    folder.mkdir()
    monkeypatch.setattr(profiles, "bundle_profile_dirs", lambda: [str(folder)])

    def write(doc, name="catalog.json"):
        with open(folder / name, "w") as f:
            json.dump(doc, f)
        profiles.reload()
        return profiles.profiles_set()
    return write


@pytest.fixture
def delegate_calls(monkeypatch):
    """Installs a delegate sink that records (delegate, selector, arguments)."""
    from tqengine import observers
    calls = []
    monkeypatch.setattr(observers, "delegate_sink",
                        lambda delegate, selector, args: calls.append((delegate, selector, args)))
    return calls
