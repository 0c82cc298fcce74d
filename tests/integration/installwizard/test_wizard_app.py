"""The install wizard of the real Tamarack.app on the host X server, with the real engine, a real
bottle and a signed catalog written for the test's user. Every way in that reaches the
application from outside opens the one wizard window at its step: an installer opened as a
document (the wizard on the application step with the installer chosen), a recipe naming a
program (that program chosen), an untrusted recipe (the question, refused: nothing loaded); then
the user types into the search field, picks with the keyboard and goes through the steps.
Screenshots of each step are kept in TQ_ARTIFACT_DIR."""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, ".."))
from tamarack_harness import BottleWorld, product_root, stop_tamarack, wait_for  # noqa: E402

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR", "/tmp")
FIXTURES = os.path.join(HERE, "..", "..")
WIZARD_TITLE = "Install Windows Software"


def catalog(world, *args):
    subprocess.run([sys.executable, os.path.join(HERE, "wizard_catalog.py"),
                    os.path.join(product_root(), "lib", "python"), FIXTURES] + list(args),
                   env=world.env, check=True, timeout=120)


def gdbus_open(world, path):
    uri = "file://" + path.replace("%", "%25").replace(" ", "%20")
    return subprocess.run(["gdbus", "call", "--session", "--dest", "com.pelbrook.Tamarack",
                           "--object-path", "/com/pelbrook/Tamarack", "--method",
                           "org.freedesktop.Application.Open", "['%s']" % uri, "{}"],
                          env=world.env, capture_output=True, text=True, timeout=60)


def wizard_windows(env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WIZARD_TITLE],
                         capture_output=True, text=True, timeout=10, env=env).stdout.split()
    return out


def last_state(app):
    lines = [l.split("Install wizard: ", 1)[1] for l in app.log().splitlines()
             if "Install wizard: step " in l]
    return lines[-1] if lines else ""


def click_step(wid, env, index, reached):
    """Clicks the step control's tab `index` (four tabs of about 93 pixels, centred near the
    top of the window, under the menu bar when the window has one) until `reached()`."""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                              capture_output=True, text=True, timeout=10).stdout
    width = int(dict(l.split("=", 1) for l in geometry.split())["WIDTH"])
    x = width // 2 + (index - 2) * 93 + 46
    for y in (26, 45, 64):  # without a menu bar, under one, under a taller one
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"],
                       env=env, timeout=10, check=True)
        if wait_for(reached, 3):
            return True
    return False


def shot(wid, env, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, "wizard-%s.png" % name)
    time.sleep(0.6)

    def painted():
        subprocess.run(["import", "-window", wid, path], env=env, timeout=60, check=True)
        return os.path.getsize(path) > 3000
    assert wait_for(painted, 30, 1.0), "the wizard never drew itself"
    return path


def key(env, *keys):
    subprocess.run(["xdotool", "key", "--delay", "80"] + list(keys), env=env, timeout=30, check=True)
    time.sleep(0.4)


def test_the_ways_in_open_one_wizard_and_the_search_picks_a_program(tmp_path):
    world = BottleWorld(tmp_path)
    try:
        catalog(world, "small")
        world.create_bottle("Work")
        docs = os.path.join(world.tmp, "docs")
        os.makedirs(docs)
        app = world.start_tamarack()
        env = dict(world.env)
        try:
            # An installer opened as a document: the application step, the installer chosen.
            setup = os.path.join(docs, "setup.exe")
            with open(setup, "wb") as f:
                f.write(b"MZ")
            assert gdbus_open(world, setup).returncode == 0
            assert wait_for(lambda: wizard_windows(env), 60), app.log()
            assert wait_for(lambda: "step 1 of 4" in last_state(app) and setup in last_state(app),
                            60), last_state(app) + app.log()
            wid = wizard_windows(env)[0]
            subprocess.run(["xdotool", "windowmove", "--sync", wid, "40", "40"], env=env, timeout=10)
            shot(wid, env, "1-application-installer-chosen")

            # A trusted recipe naming a program: that program chosen, the same window.
            recipe = os.path.join(docs, "excel.trl")
            catalog(world, "recipe", recipe, "com.example.excel", "trusted")
            assert gdbus_open(world, recipe).returncode == 0
            assert wait_for(lambda: "“Microsoft Excel”" in last_state(app), 60), app.log()
            assert wizard_windows(env) == [wid]
            shot(wid, env, "2-recipe-program-chosen")

            # An untrusted recipe: the question; "Don’t Load" (the default) loads nothing.
            evil = os.path.join(docs, "evil.trl")
            catalog(world, "recipe", evil, "com.example.word", "untrusted")
            assert gdbus_open(world, evil).returncode == 0
            assert wait_for(lambda: "auto-play of the recipe %s" % evil in app.log(), 30)
            time.sleep(1.5)
            shot(wid, env, "3-untrusted-recipe-question")
            key(env, "Return")
            time.sleep(1.0)
            assert "“Microsoft Word”" not in last_state(app), last_state(app)
            assert wizard_windows(env) == [wid]

            # Back to the application step (the recipe's program had every step satisfied, so
            # the wizard went on to the last); typing narrows the list, the keyboard picks.
            subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=env, timeout=10)
            assert click_step(wid, env, 0, lambda: "step 1 of 4" in last_state(app)), last_state(app)
            key(env, "ctrl+a")
            subprocess.run(["xdotool", "type", "--delay", "60", "word exc"], env=env, timeout=30)
            time.sleep(0.8)
            shot(wid, env, "4-search-results")
            key(env, "Down", "Return")
            assert wait_for(lambda: "“Word Excel Pro”" in last_state(app), 30), last_state(app)
            shot(wid, env, "5-application-chosen")
        finally:
            stop_tamarack(app)
    finally:
        world.close()
