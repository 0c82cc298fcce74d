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
    # The session's runtime folder, where the helper keeps the copy it runs from.
    runtime = os.path.join(w.tmp, "runtime")
    os.makedirs(runtime, mode=0o700)
    w.env["XDG_RUNTIME_DIR"] = runtime
    try:
        yield w
    finally:
        w.close()
