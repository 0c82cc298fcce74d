"""Web links of a bottle's Windows programs.

Installing a Windows web browser makes it the handler of web links inside the bottle. Resetting
gives the links back to Wine's winebrowser, which hands them to the desktop's browser
(xdg-open): the handlers of the URL schemes go back to Wine's own, the per-user choices and
overrides that browsers leave are removed.
"""

import os
import subprocess
import tempfile

from . import bottles, winerun

SCHEMES = ("http", "https", "ftp")

_WINEBROWSER = '"\\"C:\\\\windows\\\\system32\\\\winebrowser.exe\\" -nohome"'


def registry_text():
    """The registry file that resets the link handlers (REGEDIT4 is plain ASCII)."""
    lines = ["REGEDIT4", ""]
    for scheme in SCHEMES:
        lines += ["[-HKEY_CURRENT_USER\\Software\\Classes\\%s]" % scheme,
                  "[-HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\"
                  "UrlAssociations\\%s\\UserChoice]" % scheme,
                  "[-HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\shell\\open\\ddeexec]" % scheme,
                  "[HKEY_LOCAL_MACHINE\\Software\\Classes\\%s]" % scheme,
                  '"URL Protocol"=""',
                  "[HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\shell\\open\\command]" % scheme,
                  "@=%s" % _WINEBROWSER,
                  ""]
    lines += ["[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]",
              '"Browsers"="xdg-open"', ""]
    return "\r\n".join(lines)


def reset(name):
    """Gives the bottle's web links back to the desktop's browser; raises BottleError."""
    bottle = bottles.require(name)
    bottle.require_usable()
    if not bottle.can_run_commands:
        raise bottles.BottleError("The bottle \u201c%s\u201d cannot run commands now." % name)
    temp = os.path.join(bottle.system_drive, "windows", "temp")
    os.makedirs(temp, exist_ok=True)
    fd, path = tempfile.mkstemp(prefix="browser-", suffix=".reg", dir=temp)
    try:
        with os.fdopen(fd, "w", encoding="ascii", newline="") as f:
            f.write(registry_text())
        windows_path = "C:\\windows\\temp\\" + os.path.basename(path)
        try:
            done = winerun.run_wine(bottle.prefix, ["regedit", "/S", windows_path], timeout=120)
        except subprocess.TimeoutExpired:
            raise bottles.BottleError("Wine did not answer while resetting the web browser of "
                                      "\u201c%s\u201d." % name)
        if done.returncode != 0:
            raise bottles.BottleError("Wine could not reset the web browser of \u201c%s\u201d."
                                      % name)
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass
