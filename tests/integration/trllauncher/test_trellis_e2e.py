"""The Trellis Launcher as the desktop starts it, with the real Tamarack.app on a session bus of
the test's own and recipes served by a web server on 127.0.0.1:

- `xdg-open` (without a desktop environment) of a recipe URL downloads the recipe into the user's download folder and Tamarack's
  install wizard opens with the recipe's program chosen; the launcher then ends;
- a recipe file that no installed product can take shows the missing-product alert;
- with two applications of the main edition registered for its recipes the chooser lists both,
  sorted by name, and Install opens the recipe with the chosen one (Tamarack's wizard);
- a ".q9p" recipe of a product whose application handles only ".q9p" files opens with it;
- bad recipe URLs are logged, fetch nothing, write nothing and leave no launcher behind;
- a recipe that is too large is refused with an alert and nothing is kept."""
import os
import plistlib
import shutil
import subprocess
import sys
import time
import urllib.parse

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from http_fixture import FixtureServer  # noqa: E402
from tamarack_harness import BottleWorld, app_path, product_root, stop_tamarack, wait_for  # noqa: E402

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR") or os.path.join(
    os.environ.get("TQ_BUILD_DIR", HERE), "test-artefacts", "trllauncher")
FIXTURES = os.path.join(HERE, "..", "..")
CATALOG = os.path.join(HERE, "..", "installwizard", "wizard_catalog.py")
SCHEME = "com-pelbrook-tamarack-trellis"


def launcher_bundle():
    contents = os.path.dirname(os.path.dirname(app_path()))
    return os.path.join(contents, "Resources", "Tamarack Trellis Launcher.app")


def launcher_exe():
    return os.path.join(launcher_bundle(), "Contents", "MacOS", "Tamarack Trellis Launcher")


def launchers_running(world):
    """Process ids of this build's launcher started for the world's home (other tests and
    builds run launchers of their own)."""
    found = []
    mine = ("HOME=%s" % world.home).encode()
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % pid) != launcher_exe():
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if mine in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                pass
    return found


def catalog(world, *args):
    subprocess.run([sys.executable, CATALOG, os.path.join(product_root(), "lib", "python"), FIXTURES]
                   + list(args), env=world.env, check=True, timeout=120)


def downloads(world):
    folder = os.path.join(world.home, ".cache", "Tamarack", "Trellis Downloads")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def wizard_state(app):
    lines = [l.split("Install wizard: ", 1)[1] for l in app.log().splitlines()
             if "Install wizard: step " in l]
    return lines[-1] if lines else ""


def windows_of(pid, env):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                          capture_output=True, text=True, timeout=10).stdout.split()


def press(env, wid, key):
    """Gives the window the keyboard (there is no window manager on the host display) and
    presses the key."""
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=30)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", key], env=env, timeout=30, check=True)


def press_until_ended(env, proc, key):
    """Presses the key on the process's last window until the process ends (other tests' windows
    on the same display may take the keyboard back in between); answers its status."""
    for _ in range(10):
        wins = windows_of(proc.pid, env)
        if wins:
            press(env, wins[-1], key)
        try:
            return proc.wait(3)
        except subprocess.TimeoutExpired:
            pass
    return proc.wait(10)


def screenshot(env, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name + ".png")
    time.sleep(0.8)
    subprocess.run(["import", "-window", "root", path], env=env, timeout=60, check=True)
    return path


@pytest.fixture
def world(tmp_path):
    w = BottleWorld(tmp_path)
    try:
        yield w
    finally:
        for pid in launchers_running(w):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        w.close()


@pytest.fixture
def server(tmp_path):
    root = tmp_path / "served"
    root.mkdir()
    with FixtureServer(str(root)) as s:
        s.root = str(root)
        yield s


def run_launcher(world, *args, timeout=60):
    """Runs the launcher as the desktop would and waits for its end; returns its output."""
    done = subprocess.run([launcher_exe()] + list(args), env=world.env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stderr


def test_a_recipe_url_opens_the_wizard_with_its_program(world, server):
    catalog(world, "small")
    recipe = os.path.join(server.root, "excel.trl")
    catalog(world, "recipe", recipe, "com.example.excel", "trusted")
    # A file of the same name already waits in the download folder: the new one gets its own.
    folder = os.path.join(world.home, ".cache", "Tamarack", "Trellis Downloads")
    os.makedirs(folder)
    with open(os.path.join(folder, "excel.trl"), "wb") as f:
        f.write(b"an older download")
    app = world.start_tamarack()
    # Plain xdg-open without a desktop environment: its own reading of the handler's desktop
    # entry (which splits the command line at blanks) starts the launcher.
    plain = dict(world.env)
    for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                 "MATE_DESKTOP_SESSION_ID"):
        plain.pop(name, None)
    env = plain
    try:
        # Tamarack registered the launcher as the scheme's handler where none was set.
        assert wait_for(lambda: "TamarackTrellisLauncher" in subprocess.run(
            ["xdg-mime", "query", "default", "x-scheme-handler/" + SCHEME], env=plain,
            capture_output=True, text=True, timeout=30).stdout, 60), app.log()
        # The verb and the parameter name in capitals, the address percent-encoded, served
        # without a length.
        address = urllib.parse.quote(server.url("/nolength/excel.trl"), safe="")
        opened = subprocess.run(["xdg-open", "%s:INSTALL?Trellis=%s" % (SCHEME, address)], env=env,
                                capture_output=True, text=True, timeout=60)
        assert opened.returncode == 0, opened.stderr
        assert wait_for(lambda: "“Microsoft Excel”" in wizard_state(app), 90), app.log()
        # Downloaded once, beside the older file.
        assert downloads(world) == ["excel-1.trl", "excel.trl"]
        assert [r for r in server.requests() if r.startswith("GET /nolength/excel.trl ")]
        with open(os.path.join(folder, "excel-1.trl"), "rb") as got, open(recipe, "rb") as sent:
            assert got.read() == sent.read()
        assert wait_for(lambda: not launchers_running(world), 30)
        screenshot(env, "recipe-url-wizard")
    finally:
        stop_tamarack(app)


def test_a_recipe_no_installed_product_takes_shows_the_missing_product_alert(world, tmp_path):
    # Nothing is registered in this home: no product application can install the recipe.
    recipe = str(tmp_path / "games.trl")
    subprocess.run([sys.executable, "-c", """
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import catalog_fixtures as f
doc = f.catalog([f.profile("com.example.pinball", name="Space Pinball")], products=["tqgames"])
doc["autorun"] = {"appid": "com.example.pinball"}
f.write_recipe(sys.argv[3], doc, f.new_key())
""", os.path.join(product_root(), "lib", "python"), FIXTURES, recipe], check=True, timeout=60)
    log = open(str(tmp_path / "launcher.log"), "w")
    proc = subprocess.Popen([launcher_exe(), recipe], env=world.env, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log)
    try:
        assert wait_for(lambda: "showing the missing-product alert" in open(log.name).read(), 60), \
            open(log.name).read()
        assert wait_for(lambda: windows_of(proc.pid, world.env), 30)
        text = open(log.name).read()
        assert "needs Tamarack Games" in text and "TQGUI_missProd_mac_TamarackGames)" in text, text
        shot = screenshot(world.env, "missing-product-alert")
        assert os.path.getsize(shot) > 3000
        # Cancel (Escape): nothing opened, the launcher ends.
        assert press_until_ended(world.env, proc, "Escape") == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()


@pytest.mark.parametrize("url,line", [
    ("%s:uninstall?trellis=%s" % (SCHEME, "SERVED"), "Unknown verb 'uninstall' in Trellis URL"),
    ("%s:install?trellis=%%ZZ" % SCHEME, "Trellis install URL has no 'trellis' parameter."),
    ("%s:install" % SCHEME, "Trellis install URL has no 'trellis' parameter."),
    ("%s:install?trellis=file:///etc/passwd" % SCHEME,
     "Trellis install URL has invalid 'trellis' parameter: file:///etc/passwd"),
    ("%s:install?trellis=javascript:alert(1)" % SCHEME,
     "Trellis install URL has invalid 'trellis' parameter: javascript:alert(1)"),
    ("%s:install?trellis=not%%20an%%20address" % SCHEME,
     "Trellis install URL has invalid 'trellis' parameter: not an address"),
    ("http://127.0.0.1/x.trl", "URL is not a valid Trellis URL: http://127.0.0.1/x.trl"),
])
def test_bad_recipe_urls_are_logged_and_fetch_nothing(world, server, url, line):
    url = url.replace("SERVED", urllib.parse.quote(server.url("/files/x.trl"), safe=""))
    out = run_launcher(world, url)
    assert line in out, out
    assert server.requests() == []
    assert downloads(world) == []
    assert not launchers_running(world)


def test_a_recipe_larger_than_any_recipe_is_refused(world, server):
    with open(os.path.join(server.root, "huge.trl"), "wb") as f:
        f.truncate(40 * 1024 * 1024)
    for path in ("/files/huge.trl", "/nolength/huge.trl"):
        log_path = os.path.join(world.tmp, "huge.log")
        with open(log_path, "w") as log:
            proc = subprocess.Popen([launcher_exe(), "%s:install?trellis=%s" % (SCHEME, server.url(path))],
                                    env=world.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            # The error is shown on the download window; once it is dismissed nothing is opened.
            assert wait_for(lambda: len(windows_of(proc.pid, world.env)) >= 2, 60), open(log_path).read()
            if path.startswith("/files"):
                screenshot(world.env, "recipe-too-large")
            assert press_until_ended(world.env, proc, "Return") == 0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        assert downloads(world) == [], path


def fake_product(world, name, bundle_id, mime_types):
    """A product application (a script noting the documents it is opened with, in the file
    answered) registered with the desktop for the MIME types, as installed products are."""
    bundle = os.path.join(world.tmp, "apps", name + ".app")
    os.makedirs(os.path.join(bundle, "Contents", "MacOS"))
    with open(os.path.join(bundle, "Contents", "Info.plist"), "wb") as f:
        plistlib.dump({"CFBundleIdentifier": bundle_id, "CFBundleExecutable": "run", "CFBundleVersion": "14.0"}, f)
    opened = os.path.join(world.tmp, bundle_id + ".opened")
    exe = os.path.join(bundle, "Contents", "MacOS", "run")
    with open(exe, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % opened)
    os.chmod(exe, 0o755)
    folder = os.path.join(world.env["XDG_DATA_HOME"], "applications", "tamarack")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, bundle_id + ".fixture.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%U\nMimeType=%s;\nNoDisplay=true\n"
                "X-Tamarack-BundleID=%s\nX-Tamarack-BundlePath=%s\n" % (name, exe, ";".join(mime_types), bundle_id,
                                                                        bundle))
    return opened


def recipe_for(path, products):
    subprocess.run([sys.executable, "-c", """
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import catalog_fixtures as f
doc = f.catalog([f.profile("com.example.pinball", name="Space Pinball")], products=sys.argv[4:])
doc["autorun"] = {"appid": "com.example.pinball"}
f.write_recipe(sys.argv[3], doc, f.new_key())
""", os.path.join(product_root(), "lib", "python"), FIXTURES, path] + list(products), check=True, timeout=60)
    return path


def launcher_log(world, name):
    return open(os.path.join(world.tmp, name), "w")


def recipe_types_registered(world):
    """Tamarack has registered the recipe file types with the desktop (at its start)."""
    try:
        with open(os.path.join(world.env["XDG_DATA_HOME"], "mime", "globs2")) as f:
            return "*.trl-tamarack" in f.read().lower()
    except OSError:
        return False


def test_two_applications_of_one_product_are_offered_in_the_chooser(world):
    catalog(world, "small")
    recipe = os.path.join(world.tmp, "excel.trl")
    catalog(world, "recipe", recipe, "com.example.excel", "trusted")
    app = world.start_tamarack()
    # Tamarack registers itself for the main edition's recipes; an older edition of it is
    # installed beside it.
    classic = fake_product(world, "Tamarack Classic", "com.pelbrook.TamarackClassic",
                           ["application/x-trl-tamarack"])
    log = launcher_log(world, "chooser.log")
    try:
        assert wait_for(lambda: recipe_types_registered(world), 60), app.log()
        proc = subprocess.Popen([launcher_exe(), recipe], env=world.env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log)
        try:
            asked = "asking which of Tamarack, Tamarack Classic"
            assert wait_for(lambda: asked in open(log.name).read(), 90), open(log.name).read()
            assert wait_for(lambda: windows_of(proc.pid, world.env), 30)
            screenshot(world.env, "recipe-chooser")
            # Install (the default button) with the first one: Tamarack's wizard opens for it.
            assert press_until_ended(world.env, proc, "Return") == 0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        assert wait_for(lambda: "“Microsoft Excel”" in wizard_state(app), 90), app.log()
        assert not os.path.exists(classic)
    finally:
        log.close()
        stop_tamarack(app)


def test_a_q9p_recipe_opens_with_a_product_that_handles_only_q9p_files(world):
    app = world.start_tamarack()
    games = fake_product(world, "Tamarack Games", "com.pelbrook.TamarackGames", ["application/x-q9p"])
    try:
        assert wait_for(lambda: recipe_types_registered(world), 60), app.log()
        q9p = recipe_for(os.path.join(world.tmp, "pinball.q9p"), ["tqgames"])
        run_launcher(world, q9p, timeout=120)
        assert wait_for(lambda: os.path.exists(games), 60)
        with open(games) as f:
            assert f.read().split("\n")[0] == q9p

        # The same recipe as a ".trl" file is not for that application: the product counts as
        # missing.
        trl = recipe_for(os.path.join(world.tmp, "pinball.trl"), ["tqgames"])
        log = launcher_log(world, "trl.log")
        proc = subprocess.Popen([launcher_exe(), trl], env=world.env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log)
        try:
            assert wait_for(lambda: "showing the missing-product alert" in open(log.name).read(), 90), \
                open(log.name).read()
            assert press_until_ended(world.env, proc, "Escape") == 0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            log.close()
        with open(games) as f:
            assert f.read().split("\n")[:-1] == [q9p]
    finally:
        stop_tamarack(app)
