"""The running Tamarack, as the tools started from a shell reach it.

A program started from a terminal shows its windows through Tamarack's X server, so it needs
Tamarack's display and environment. Processes that Tamarack starts already have them (their
environment names TQ_ROOT); any other caller asks Tamarack's helper server for them through
`lib/tqhelperenv`.
"""

import os
import subprocess

import tqutils

NOT_RUNNING = ("Tamarack is not running: start Tamarack first, so that Windows programs can show "
               "their windows")
STARTING = "Tamarack is still starting: try again in a moment"


def adopt_tamarack_environment():
    """Takes the running Tamarack's environment into this process; answers None, or the reason
    why it could not (a message for the user)."""
    if os.environ.get("TQ_ROOT"):
        return None
    helper = os.path.join(tqutils.root(), "lib", "tqhelperenv")
    try:
        done = subprocess.run([helper], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30)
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
