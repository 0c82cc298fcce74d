#!/usr/bin/python3 -s
"""Program Host: the executable of every generated program launcher.

It reads its bundle's Info.plist and runs the launcher's start-menu entry in its bottle through
the product's tools: `tqmenu --bottle B --wait-children --enable-alt-loader macdrv --start PATH`
(documents whose extension the launcher does not declare are appended), and, for each document
with a declared extension, `tqstart` with the same first five arguments, "--" and the document.
The tools are found in $TQ_ROOT/bin (the launcher's desktop entry sets it). Tasks run in the
home folder with standard input and output on the null device; the host ends when the last
task it started has ended, with that task's exit status.
"""
import os
import plistlib
import subprocess
import sys
from urllib.parse import unquote, urlparse


def log(text):
    sys.stderr.write("Program Host: %s\n" % text)


def bundle_path():
    # <bundle>/Contents/MacOS/<this program>
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def document_path(arg):
    if arg.startswith("file:"):
        url = urlparse(arg)
        return unquote(url.path) if url.netloc in ("", "localhost") else None
    return os.path.abspath(arg)


def declared_extensions(info):
    exts = set()
    for doc_type in info.get("CFBundleDocumentTypes") or []:
        if isinstance(doc_type, dict):
            for ext in doc_type.get("CFBundleTypeExtensions") or []:
                if isinstance(ext, str) and ext:
                    exts.add(ext.lower())
    return exts


def main(argv):
    bundle = bundle_path()
    try:
        with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as f:
            info = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        log("cannot read the launcher's Info.plist: %s" % e)
        return 1
    bottle = info.get("TQHelperAppBottleName")
    menu_path = info.get("TamarackHelperMenuPath")
    if not isinstance(bottle, str) or not bottle or not isinstance(menu_path, str) or not menu_path:
        log("%s names no bottle or menu entry" % bundle)
        return 1
    root = os.environ.get("TQ_ROOT", "")
    if not root or not os.path.isdir(os.path.join(root, "bin")):
        log("the product's tools are not known (TQ_ROOT)")
        return 1
    first = ["--bottle", bottle, "--wait-children", "--enable-alt-loader", "macdrv"]
    exts = declared_extensions(info)
    menu_docs, commands = [], []
    for arg in argv:
        path = document_path(arg)
        if path is None:
            menu_docs.append(arg)
        elif os.path.splitext(path)[1][1:].lower() in exts:
            commands.append([os.path.join(root, "bin", "tqstart")] + first + ["--", path])
        else:
            menu_docs.append(path)
    if menu_docs or not commands:
        commands.insert(0, [os.path.join(root, "bin", "tqmenu")] + first + ["--start", menu_path] + menu_docs)
    env = dict(os.environ)
    name = info.get("CFBundleName")
    if isinstance(name, str):
        env["TQ_LAUNCHER_BUNDLE_NAME"] = name
    tasks = []
    for command in commands:
        try:
            tasks.append(subprocess.Popen(command, cwd=os.path.expanduser("~"), env=env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL))
        except OSError as e:
            log("cannot start %s: %s" % (command[0], e))
    status = 1 if not tasks else 0
    for task in tasks:
        status = task.wait()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
