"""A recipe opened from the file manager (`gio open`, which starts the Trellis Launcher that
Tamarack registered for recipe files) with the real Tamarack.app, engine and Wine: the wizard
opens with the recipe's program chosen and its autorun section filled in (the installer
downloaded from a local web server, a new bottle of the recipe's name), on its last step; the
user presses Install and the program is installed into that bottle. Screenshots are kept in
TQ_ARTIFACT_DIR."""
import os
import subprocess
import sys

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
from test_wizard_app import catalog, last_state, shot, wizard_windows  # noqa: E402
from test_wizard_install import install, world  # noqa: E402,F401
from tamarack_harness import stop_tamarack, wait_for  # noqa: E402


def test_a_recipe_opened_from_the_file_manager_fills_in_the_wizard_and_installs(world):
    served = world.served_installer
    recipe = os.path.join(world.tmp, "TQ Test App.trl")
    catalog(world, "install-recipe", recipe, served[0], served[1], "From Recipe")
    app = world.start_tamarack()
    env = dict(world.env)
    try:
        # Tamarack makes the launcher the opener of recipe files at its start.
        def registered():
            out = subprocess.run(["gio", "mime", "application/x-trl"], env=env, capture_output=True, text=True,
                                 timeout=30).stdout
            return "TamarackTrellisLauncher" in out
        assert wait_for(registered, 60, 0.5), app.log()
        opened = subprocess.run(["gio", "open", recipe], env=env, capture_output=True, text=True, timeout=60)
        assert opened.returncode == 0, opened.stderr
        assert wait_for(lambda: "step 4 of 4" in last_state(app) and "“TQ Test App”" in last_state(app)
                        and "bottle “From Recipe”" in last_state(app), 120), last_state(app) + app.log()
        wid = wait_for(lambda: (wizard_windows(env) or [None])[0], 60)
        assert wid
        subprocess.run(["xdotool", "windowmove", "--sync", wid, "40", "40"], env=env, timeout=10)
        shot(wid, env, "recipe-install-1-filled-in")
        install(app, env, wid)
        assert wait_for(lambda: "The installation of TQ Test App completed." in app.log(), 900, 1.0), app.log()
        shot(wid, env, "recipe-install-2-finished")
        drive = os.path.join(world.bottles, "From Recipe", "drive_c")
        assert os.path.isfile(os.path.join(drive, "Program Files", "TQ Test App", "TQ Test App.exe"))
    finally:
        stop_tamarack(app)
