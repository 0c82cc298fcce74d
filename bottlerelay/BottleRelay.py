#!/usr/bin/python3 -s
"""Bottle Relay: the executable of each bottle's helper "Tamarack Helper (<bottle>).app".

The desktop starts it with documents of the file types the helper declares, or with "mailto"
URLs. It reads its bottle from its own Info.plist (TQHelperAppBottleName) and opens each one in
that bottle with the product's tool: `tqstart --bottle B --wait-children --untrusted -- FILE`
for a document, `tqstart --bottle B --wait-children -- URL` for a URL. The tools are found in
$TQ_ROOT/bin (the helper's desktop entry sets it). It ends when the last task it started has
ended, with that task's exit status.
"""
import os
import plistlib
import subprocess
import sys
from urllib.parse import unquote, urlparse


def log(text):
    sys.stderr.write("Bottle Relay: %s\n" % text)


def main(argv):
    bundle = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    try:
        with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as f:
            info = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        log("cannot read the helper's Info.plist: %s" % e)
        return 2
    bottle = info.get("TQHelperAppBottleName")
    root = os.environ.get("TQ_ROOT", "")
    if not isinstance(bottle, str) or not bottle or not root:
        log("the helper names no bottle, or the product's tools are not known (TQ_ROOT)")
        return 2
    tqstart = os.path.join(root, "bin", "tqstart")
    tasks = []
    for arg in argv:
        url = urlparse(arg)
        if url.scheme == "file" and url.netloc in ("", "localhost"):
            command = [tqstart, "--bottle", bottle, "--wait-children", "--untrusted", "--", unquote(url.path)]
        elif url.scheme and len(url.scheme) > 1:
            command = [tqstart, "--bottle", bottle, "--wait-children", "--", arg]
        else:
            command = [tqstart, "--bottle", bottle, "--wait-children", "--untrusted", "--",
                       os.path.abspath(arg)]
        try:
            tasks.append(subprocess.Popen(command, cwd=os.path.expanduser("~"),
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL))
        except OSError as e:
            log("cannot start %s: %s" % (tqstart, e))
    status = 0 if tasks or not argv else 2
    for task in tasks:
        status = task.wait()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
