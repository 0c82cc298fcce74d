"""Fixtures of the window-plugin mode tests: a private host X server without a window manager,
and Tamarack on it."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import HostX, Tamarack  # noqa: E402


@pytest.fixture
def host():
    with HostX() as h:
        yield h


@pytest.fixture
def tamarack(host):
    with Tamarack(env={"DISPLAY": host.display}) as t:
        t.wait_display()
        t.put_away_own_windows(host.display)
        yield t
