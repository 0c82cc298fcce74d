"""The embedded server's keyboard follows the host layout: the key map and modifier map that
X clients read, and the keys typed on the host as X clients receive them."""
import re

from conftest import Xev, full_screen_tamarack, root_window, run
from tamarack_harness import wait_for


def keymap(display):
    """X key code -> keysym names, as xmodmap prints them."""
    out = run("xmodmap", "-display", display, "-pke").stdout
    return {int(m.group(1)): m.group(2).split()
            for m in re.finditer(r"^keycode\s+(\d+) =(.*)$", out, re.M)}


def modifier_map(display):
    out = run("xmodmap", "-display", display, "-pm").stdout
    mods = {}
    for m in re.finditer(r"^(shift|lock|control|mod\d)[ \t]*(.*)$", out, re.M):
        mods[m.group(1)] = re.findall(r"(\w+) \(0x[0-9a-f]+\)", m.group(2))
    return mods


# Host key code -> X key code of the embedded server: the slots of the host keys.
US = {
    24: ["q", "Q"], 38: ["a", "A"], 52: ["z", "Z"], 21: ["equal", "plus"], 10: ["1", "exclam"],
    49: ["grave", "asciitilde"], 36: ["Return"], 9: ["Escape"], 65: ["space"], 50: ["Shift_L"],
    62: ["Shift_R"], 37: ["Control_L"], 66: ["Caps_Lock"], 64: ["Alt_L"], 113: ["Alt_R"],
    115: ["Super_L"], 116: ["Super_R"], 117: ["Menu"], 109: ["Control_R"], 67: ["F1"],
    114: ["Break"],
}
DE = {
    24: ["q", "Q", "at", "Greek_OMEGA"], 52: ["y", "Y", "guillemotright", "U203A"],
    29: ["z", "Z", "leftarrow", "yen"],
    21: ["dead_acute", "dead_grave", "dead_cedilla", "dead_ogonek"],
    49: ["dead_circumflex", "degree", "minutes", "seconds"], 94: ["less", "greater", "bar"],
    47: ["odiaeresis", "Odiaeresis", "dead_doubleacute", "dead_belowdot"],
}
MODIFIERS = {
    "shift": ["Shift_L", "Shift_R"], "lock": ["Caps_Lock"], "control": ["Control_L", "Control_R"],
    "mod1": ["Alt_L", "Alt_R"], "mod2": ["Super_L", "Super_R"], "mod3": ["Num_Lock"], "mod4": [],
    "mod5": [],
}


def matches(display, table):
    km = keymap(display)
    return all(km.get(code, [])[:len(syms)] == syms for code, syms in table.items())


def test_layouts_and_typed_keys_follow_the_host(host):
    run("setxkbmap", "-display", host.display, "us")
    t = full_screen_tamarack(host, "-nostartx", "+synckeymap")
    with t:
        display = t.wait_display()
        assert wait_for(lambda: matches(display, US), 30), keymap(display)
        assert modifier_map(display) == MODIFIERS

        root_window(host)
        xev = Xev(display, "keyboard")
        host.xdotool("key", "--delay", "20", "a", "shift+a", "grave")
        expected = [("KeyPress", "a", 0, 38), ("KeyPress", "Shift_L", 0, 50),
                    ("KeyPress", "A", 1, 38), ("KeyPress", "grave", 0, 49)]
        assert wait_for(lambda: presses(xev) == expected, 20), xev.text()
        xev.close()

        # The host changes its layout: the server's keymap follows.
        run("setxkbmap", "-display", host.display, "de")
        assert wait_for(lambda: matches(display, DE), 30), keymap(display)
        assert modifier_map(display) == MODIFIERS

        root_window(host)
        xev = Xev(display, "keyboard")
        # z and y change places; a dead key composes with the next key; AltGr is the right
        # Option key, which X sees as Alt_R (Mod1).
        host.xdotool("key", "--delay", "20", "z", "y", "dead_acute", "e", "at")
        want = [("KeyPress", "z", 0, 29), ("KeyPress", "y", 0, 52), ("KeyPress", "dead_acute", 0, 21),
                ("KeyPress", "e", 0, 26), ("KeyPress", "Alt_R", 0, 113), ("KeyPress", "q", 8, 24)]
        assert wait_for(lambda: presses(xev)[:6] == want, 20), presses(xev)
        # xev's input method composes the dead key with e.
        assert wait_for(lambda: any(e[3] == "\u00e9" for e in xev.events()), 20), xev.text()
        def releases():
            return [e for e in xev.events() if e[0] == "KeyRelease"]
        assert wait_for(lambda: len(releases()) >= 6, 20), releases()
        xev.close()


def presses(xev):
    """Key presses as (kind, keysym, state, key code), without what the input method composed."""
    return [(kind, sym, state, code) for kind, sym, state, _, code in xev.events(("KeyPress",))
            if code != 0]


def test_keys_of_a_pc_keyboard_arrive_as_their_own_keysyms(host):
    run("setxkbmap", "-display", host.display, "us")
    t = full_screen_tamarack(host, "-nostartx")
    with t:
        display = t.wait_display()
        root_window(host)
        xev = Xev(display, "keyboard")
        keys = ["Insert", "Print", "Pause", "Scroll_Lock", "Num_Lock", "Menu", "Super_L"]
        host.xdotool("key", "--delay", "20", *keys)
        assert wait_for(lambda: [e[1] for e in presses(xev)] == keys, 20), xev.text()
        xev.close()
