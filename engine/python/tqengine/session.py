"""The running Tamarack, as the tools reach it.

A Windows program shows its windows through Tamarack's X server, so a tool that runs one needs
Tamarack's display and environment. Processes started inside Tamarack's session already have
them (their DISPLAY is one of Tamarack's displays, and their environment names TQ_ROOT); any
other caller (a shell) asks Tamarack's helper server for them through `lib/tqhelperenv`, which
has the session bus start Tamarack when it is not running.
"""

import os
import re
import subprocess

import tqutils

NOT_RUNNING = ("Tamarack is not running: start Tamarack first, so that Windows programs can show "
               "their windows")
STARTING = "Tamarack is still starting: try again in a moment"
# Starting Tamarack and waiting for its display takes a while on a busy machine.
START_TIMEOUT = 180
_DISPLAY = re.compile(r"^:(\d+)(\.\d+)?$")


def on_tamarack_display():
    """Whether DISPLAY names a display of a running Tamarack (its socket in /tmp/.Tamarack)."""
    match = _DISPLAY.match(os.environ.get("DISPLAY", ""))
    return bool(match) and os.path.exists("/tmp/.Tamarack/X%s" % match.group(1))


def adopt_tamarack_environment():
    """Takes the running Tamarack's environment into this process, starting Tamarack when it
    does not run; answers None, or the reason why it could not (a message for the user)."""
    # Processes started by Tamarack or by a launcher run in Tamarack's environment (a launcher
    # gives its tasks the helper server's); a caller that names a product root of its own keeps
    # its environment.
    if on_tamarack_display() or os.environ.get("TQ_ROOT"):
        return None
    helper = os.path.join(tqutils.root(), "lib", "tqhelperenv")
    try:
        done = subprocess.run([helper, "--start"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=START_TIMEOUT)
    except (OSError, subprocess.TimeoutExpired):
        return NOT_RUNNING
    if done.returncode == 3:
        return STARTING
    if done.returncode != 0:
        return NOT_RUNNING
    for entry in done.stdout.split(b"\0"):
        name, sep, value = entry.partition(b"=")
        if sep and name:
            os.environb[name] = value
    return None
