"""Host mouse buttons and the wheel as X clients of the embedded server receive them."""
from conftest import Xev, full_screen_tamarack, root_window
from tamarack_harness import wait_for


def presses(xev):
    return [(button, at) for kind, button, state, at in xev.events(("ButtonPress",))]


def test_buttons_double_clicks_and_scrolling(host):
    t = full_screen_tamarack(host, "-nostartx")
    with t:
        display = t.wait_display()
        root_window(host)
        xev = Xev(display, "button")
        host.xdotool("mousemove", "--sync", "200", "150")
        host.xdotool("click", "1")
        host.xdotool("click", "--repeat", "2", "--delay", "60", "1")      # a double click
        host.xdotool("click", "2")
        host.xdotool("click", "3")
        at = (200, 150)
        want = [(1, at), (1, at), (1, at), (2, at), (3, at)]
        assert wait_for(lambda: presses(xev) == want, 20), xev.text()
        assert wait_for(lambda: [e[1] for e in xev.events(("ButtonRelease",))] == [1, 1, 1, 2, 3], 20)

        # The wheel: the first notch in a direction clicks, then one click per six notches;
        # a reversal clicks at once.
        host.xdotool("click", "--repeat", "7", "--delay", "20", "4")
        host.xdotool("click", "5")
        want += [(4, at), (4, at), (5, at)]
        assert wait_for(lambda: presses(xev) == want, 20), xev.text()

        # The host's further buttons (8 and 9) are X buttons 6 and 7.
        host.xdotool("click", "8")
        host.xdotool("click", "9")
        want += [(6, at), (7, at)]
        assert wait_for(lambda: presses(xev) == want, 20), xev.text()

        # The horizontal wheel (host buttons 6 and 7): left is button 6, right button 7, counted
        # like the vertical wheel.
        host.xdotool("click", "6")
        host.xdotool("click", "--repeat", "2", "--delay", "20", "7")
        want += [(6, at), (7, at)]
        assert wait_for(lambda: presses(xev) == want, 20), xev.text()
        xev.close()
