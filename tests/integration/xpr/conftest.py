"""Fixtures of the window-plugin mode tests: a private host X server without a window manager,
and Tamarack on it."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from rawx import RawX  # noqa: E402
from tamarack_harness import HostX, Tamarack  # noqa: E402


@pytest.fixture
def host():
    with HostX() as h:
        yield h


@pytest.fixture
def tamarack(host):
    with Tamarack(env={"DISPLAY": host.display}) as t:
        display = t.wait_display()
        # The server resets when its last running client leaves, and the reset closes every
        # connection that has not finished its set-up: a test's short-lived probe (xdotool,
        # xwininfo) ending just as a slow client it started connects would end that client. A
        # session always has its window manager connected; here one idle connection stands in.
        with RawX(display):
            t.put_away_own_windows(host.display)
            yield t
