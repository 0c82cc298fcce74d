"""Moving and resizing framed windows end to end: a client whose window keeps its contents by
bit gravity is moved and resized with xdotool on the embedded server; the host window follows,
keeps its size on a pure move, and shows the contents where the bit gravity puts them."""
import os
import subprocess

import pytest

from test_window_plugin_mode import host_frames, rgb, run  # noqa: F401  (host, tamarack: conftest.py)
from tamarack_harness import wait_for

RED, GREEN, BLUE, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0)


class GravityClient:
    def __init__(self, display, name, gravity, x, y, width, height):
        self.proc = subprocess.Popen([os.environ["TQ_GRAVITY_CLIENT"], name, gravity, str(x), str(y),
                                      str(width), str(height)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True,
                                     env=dict(os.environ, DISPLAY=display))
        line = self.proc.stdout.readline().split()
        assert line and line[0] == "ready", "the gravity client did not start"
        self.window = line[1]

    def grow_left(self):
        self.proc.stdin.write("left\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "done"

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait(30)


def frame_of(host, width, height):
    """The host window of that size: (id, x, y), or None."""
    found = [f for f in host_frames(host) if f[1:3] == (width, height)]
    return (found[0][0], found[0][3], found[0][4]) if len(found) == 1 else None


def pixels(host, frame, width, tmp):
    path = os.path.join(tmp, "frame.xwd")
    run("xwd", "-silent", "-display", host.display, "-id", frame, "-out", path)
    data = rgb(path)

    def at(x, y):
        i = 3 * (y * width + x)
        return tuple(data[i:i + 3])
    return at


def xdotool(display, *args):
    out = subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr


@pytest.mark.parametrize("gravity", ["northwest", "static"])
def test_moved_and_resized_window_keeps_what_its_bit_gravity_keeps(host, tamarack, tmp_path, gravity):
    w, h = (300, 200) if gravity == "northwest" else (310, 210)
    client = GravityClient(tamarack.display, "gravity-" + gravity, gravity, 100, 120, w, h)
    try:
        first = wait_for(lambda: frame_of(host, w, h), 30)
        assert first, host_frames(host)

        def quadrants(at, dx=0):
            return [at(dx + 10, 10), at(dx + w // 2 + 10, 10), at(dx + 10, h // 2 + 10),
                    at(dx + w // 2 + 10, h // 2 + 10)]
        assert wait_for(lambda: quadrants(pixels(host, first[0], w, tmp_path)) == [RED, GREEN, BLUE, WHITE], 30)

        # A resize that keeps the top-left corner: the host window grows in place and the
        # contents stay at its top-left for both gravities.
        xdotool(tamarack.display, "windowsize", client.window, str(w + 100), str(h + 60))
        grown = wait_for(lambda: frame_of(host, w + 100, h + 60), 30)
        assert grown and grown[1:] == first[1:], (first, host_frames(host))
        # (the new part shows the background)
        assert wait_for(lambda: (lambda at: quadrants(at) == [RED, GREEN, BLUE, WHITE] and at(w + 50, 10) == BLACK)(
            pixels(host, grown[0], w + 100, tmp_path)), 30)

        # A pure move: the host window moves with its contents and keeps its size.
        xdotool(tamarack.display, "windowmove", client.window, "240", "300")
        moved = wait_for(lambda: (lambda f: f if f and f[1:] != grown[1:] else None)(
            frame_of(host, w + 100, h + 60)), 30)
        assert moved, host_frames(host)
        assert (moved[1] - grown[1], moved[2] - grown[2]) == (240 - 100, 300 - 120)
        assert wait_for(lambda: quadrants(pixels(host, moved[0], w + 100, tmp_path)) == [RED, GREEN, BLUE, WHITE], 30)

        # Growing to the left in one request moves the window's origin: north-west gravity
        # keeps the contents at the window's corner, static gravity where they were on screen.
        client.grow_left()
        wider = wait_for(lambda: frame_of(host, w + 160, h + 60), 30)
        assert wider and wider[1] == moved[1] - 60, host_frames(host)
        if gravity == "northwest":
            expected = lambda at: quadrants(at) == [RED, GREEN, BLUE, WHITE]  # noqa: E731
        else:
            expected = lambda at: quadrants(at, 60) == [RED, GREEN, BLUE, WHITE] and at(10, 10) == BLACK  # noqa: E731
        assert wait_for(lambda: expected(pixels(host, wider[0], w + 160, tmp_path)), 30)
    finally:
        client.close()
