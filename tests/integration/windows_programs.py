"""Windows programs for the end-to-end tests, built with mingw-w64.

tqtest.exe (engine/tqtest.c) makes its own Start Menu shortcut and writes its arguments to a
file: see its source for the commands."""

import os
import shutil
import struct
import subprocess

ENGINE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "engine")


def have_mingw():
    return shutil.which("x86_64-w64-mingw32-gcc") is not None


def ico_bytes(rgb=(200, 40, 40)):
    """A 16x16 32-bit icon file."""
    size = 16
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes([rgb[2], rgb[1], rgb[0], 255]) * (size * size)
    mask = b"\0" * (4 * size)
    image = header + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32,
                                                      len(image), 22) + image


def build_tqtest(out):
    """Builds tqtest.exe with its icon and version resource into the folder out; its path."""
    out = str(out)
    shutil.copy(os.path.join(ENGINE_TESTS, "tqtest.c"), out)
    shutil.copy(os.path.join(ENGINE_TESTS, "tqtest.rc"), out)
    with open(os.path.join(out, "tqtest.ico"), "wb") as f:
        f.write(ico_bytes())
    subprocess.run(["x86_64-w64-mingw32-windres", "tqtest.rc", "-O", "coff", "-o", "tqtest.res"],
                   cwd=out, check=True)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O1", "-o", "tqtest.exe", "tqtest.c",
                    "tqtest.res", "-lole32", "-luuid", "-lshell32"], cwd=out, check=True)
    return os.path.join(out, "tqtest.exe")
