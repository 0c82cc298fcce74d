"""X11 hidden when the focus goes from an X window to one of Tamarack's own: the server keeps
answering and ends on SIGTERM.

Tamarack gives its X clients its own display in DISPLAY; code that talks to the host display (the
gamma ramps, first read when X11 is hidden) must keep to the display the program was started on,
or the X server thread waits on a connection to itself.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import Tamarack, free_display, wait_for, x_answers  # noqa: E402


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True,
                          timeout=30).stdout.split()


def test_focus_from_an_x_window_to_the_applications_own_keeps_the_server_answering():
    with Tamarack(args=[":%d" % free_display()]) as app:
        display = app.wait_display()
        own = wait_for(lambda: xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)), 60)
        assert own, app.log()
        clock = subprocess.Popen(["xclock", "-display", display, "-name", "tq-hidden-clock"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The clock's frame on the host display takes the focus (X11 shown), then the
            # application's own window does (X11 hidden).
            frame = wait_for(lambda: [w for w in xdotool("search", "--onlyvisible", "--pid",
                                                         str(app.proc.pid)) if w not in own], 60)
            assert frame, app.log()
            for _ in range(3):
                xdotool("windowfocus", "--sync", frame[0])
                assert x_answers(display), app.log()
                xdotool("windowfocus", "--sync", own[-1])
                assert x_answers(display), app.log()
        finally:
            clock.terminate()
            clock.wait(30)
        assert app.stop() == 0, app.log()
