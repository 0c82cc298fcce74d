"""What the desktop tests share: a private host X server without a tray, a world of bottles with
a private session bus, screenshots read as pixels, and the application's windows found by the
pointer's means (xdotool) on the host display."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import BottleWorld, HostX, Tamarack, free_display, wait_for  # noqa: E402,F401

ARTIFACTS = os.environ.get("TQ_ARTIFACT_DIR", "/tmp")


def run(cmd, env, timeout=20, check=False):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout, check=check)


def visible_windows(pid, env):
    """The application's visible top-level windows on the host: {id: (x, y, w, h, name)}."""
    out = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env).stdout.split()
    found = {}
    for wid in out:
        geo = run(["xdotool", "getwindowgeometry", "--shell", wid], env).stdout
        values = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        if not values:
            continue
        name = run(["xdotool", "getwindowname", wid], env).stdout.strip()
        found[wid] = (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]), name)
    return found


def window_named(pid, env, prefix):
    for wid, (x, y, w, h, name) in visible_windows(pid, env).items():
        if name.startswith(prefix) and w > 16 and h > 16:
            return wid
    return None


def screenshot(env, path=None, window="root"):
    """The host display's pixels as (width, height, rgb bytes); kept as a PNG at path too."""
    if path:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        run(["import", "-window", window, path], env, timeout=60, check=True)
    data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=env, capture_output=True,
                          timeout=60, check=True).stdout
    # P6\n<w> <h>\n<max>\n<bytes>
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    return int(fields[1]), int(fields[2]), data[pos:]


def pixel(shot, x, y):
    w, h, rgb = shot
    i = (y * w + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def dark(p):
    return sum(p) < 3 * 110


def clusters(values, gap):
    """Runs of true values, merged where fewer than gap false values part them: [(start, end)]."""
    runs, start, last = [], None, None
    for i, v in enumerate(values):
        if not v:
            continue
        if start is None:
            start = i
        elif i - last > gap:
            runs.append((start, last))
            start = i
        last = i
    if start is not None:
        runs.append((start, last))
    return runs


def menu_bar_titles(shot, x, y, w):
    """The centres of the titles in a menu bar whose row starts at (x, y): clusters of dark
    pixels along the bar, parted by wider gaps than those between a title's letters. The bar
    ends at the first row whose left edge leaves the bar's background."""
    background = pixel(shot, x + 2, y + 1)
    bottom = y + 1
    while bottom < y + 60 and pixel(shot, x + 2, bottom) == background:
        bottom += 1
    columns = [any(dark(pixel(shot, cx, cy)) for cy in range(y + 1, bottom)) for cx in range(x, x + w)]
    return [(x + (a + b) // 2, (y + bottom) // 2) for a, b in clusters(columns, 9)]


def menu_rows(shot, x, y, w, h):
    """The centres of the text rows of an open menu at (x, y, w, h), disabled (grey) ones too;
    separators are too thin to count."""
    rows = [any(sum(pixel(shot, cx, cy)) < 3 * 230 for cx in range(x + 4, x + w - 4, 2)) for cy in range(y, y + h)]
    return [(x + 40, y + (a + b) // 2) for a, b in clusters(rows, 3) if b - a >= 5]


def popup_windows(pid, env, before):
    """The application's menus opened since `before` (a set of window ids)."""
    return {wid: geo for wid, geo in visible_windows(pid, env).items() if wid not in before}
