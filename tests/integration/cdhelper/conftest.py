import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tamarack_harness import BottleWorld  # noqa: E402


@pytest.fixture
def world(tmp_path):
    """A home, a bottle folder and a session bus of the test's own."""
    w = BottleWorld(tmp_path)
    os.makedirs(w.bottles)
    try:
        yield w
    finally:
        w.close()
