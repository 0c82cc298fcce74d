"""Telling Tamarack that a program it launched has started.

Tamarack shows launch feedback until the program reports back: one connection to the socket
named by TQ_LAUNCH_NOTIFY_SOCKET carrying the 32-bit word 0x121. The report goes when the
program's first window maps on the X display (a top-level window, or the program's window in a
window manager's frame, whose _NET_WM_PID is the program or one of its children), or, for a program that shows no window, once it has run for
a while or has ended. Without a display or the X library it goes at once."""

import ctypes
import ctypes.util
import os
import select
import socket
import struct
import threading
import time

LAUNCH_NOTIFY_WORD = 0x121
# How long a program may take to show its first window before it counts as started anyway.
WINDOW_WAIT = 30.0

_MAP_NOTIFY = 19
_SUBSTRUCTURE_NOTIFY = 0x80000
_CW_EVENT_MASK = 0x800
_ATOM_CARDINAL = 6


def send(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.settimeout(5)
        s.connect(path)
        s.sendall(struct.pack("=I", LAUNCH_NOTIFY_WORD))
    except OSError:
        pass
    finally:
        s.close()


def _descends_from(pid, ancestor):
    for _ in range(64):
        if pid == ancestor:
            return True
        if pid <= 1:
            return False
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
            pid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError, IndexError):
            return False
    return False


class _Xcb(object):
    """The few XCB calls the watch needs, through ctypes."""

    class ScreenIterator(ctypes.Structure):
        _fields_ = [("data", ctypes.POINTER(ctypes.c_uint32)), ("rem", ctypes.c_int),
                    ("index", ctypes.c_int)]

    class Cookie(ctypes.Structure):
        _fields_ = [("sequence", ctypes.c_uint)]

    def __init__(self, display):
        name = ctypes.util.find_library("xcb") or "libxcb.so.1"
        lib = ctypes.CDLL(name)
        self.lib = lib
        self.libc = ctypes.CDLL(None)
        lib.xcb_connect.restype = ctypes.c_void_p
        lib.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        lib.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
        lib.xcb_get_setup.restype = ctypes.c_void_p
        lib.xcb_get_setup.argtypes = [ctypes.c_void_p]
        lib.xcb_setup_roots_iterator.restype = self.ScreenIterator
        lib.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
        lib.xcb_change_window_attributes.restype = self.Cookie
        lib.xcb_change_window_attributes.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                     ctypes.c_void_p]
        lib.xcb_intern_atom.restype = self.Cookie
        lib.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_char_p]
        lib.xcb_intern_atom_reply.restype = ctypes.c_void_p
        lib.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, self.Cookie, ctypes.c_void_p]
        lib.xcb_get_property.restype = self.Cookie
        lib.xcb_get_property.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                                         ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32]
        lib.xcb_get_property_reply.restype = ctypes.c_void_p
        lib.xcb_get_property_reply.argtypes = [ctypes.c_void_p, self.Cookie, ctypes.c_void_p]
        lib.xcb_get_property_value_length.argtypes = [ctypes.c_void_p]
        lib.xcb_get_property_value.restype = ctypes.c_void_p
        lib.xcb_get_property_value.argtypes = [ctypes.c_void_p]
        lib.xcb_flush.argtypes = [ctypes.c_void_p]
        lib.xcb_get_file_descriptor.argtypes = [ctypes.c_void_p]
        lib.xcb_poll_for_event.restype = ctypes.c_void_p
        lib.xcb_poll_for_event.argtypes = [ctypes.c_void_p]
        lib.xcb_disconnect.argtypes = [ctypes.c_void_p]
        lib.xcb_query_tree.restype = self.Cookie
        lib.xcb_query_tree.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        lib.xcb_query_tree_reply.restype = ctypes.c_void_p
        lib.xcb_query_tree_reply.argtypes = [ctypes.c_void_p, self.Cookie, ctypes.c_void_p]
        lib.xcb_query_tree_children.restype = ctypes.POINTER(ctypes.c_uint32)
        lib.xcb_query_tree_children.argtypes = [ctypes.c_void_p]
        lib.xcb_query_tree_children_length.argtypes = [ctypes.c_void_p]
        self.libc.free.argtypes = [ctypes.c_void_p]

        self.conn = lib.xcb_connect(display.encode(), None)
        if not self.conn or lib.xcb_connection_has_error(self.conn):
            raise OSError("cannot connect to %s" % display)
        self.root = lib.xcb_setup_roots_iterator(lib.xcb_get_setup(self.conn)).data[0]
        mask = ctypes.c_uint32(_SUBSTRUCTURE_NOTIFY)
        lib.xcb_change_window_attributes(self.conn, self.root, _CW_EVENT_MASK, ctypes.byref(mask))
        name = b"_NET_WM_PID"
        reply = lib.xcb_intern_atom_reply(self.conn, lib.xcb_intern_atom(self.conn, 0, len(name), name), None)
        if not reply:
            raise OSError("no _NET_WM_PID atom")
        self.pid_atom = ctypes.cast(reply + 8, ctypes.POINTER(ctypes.c_uint32))[0]
        self.libc.free(reply)
        lib.xcb_flush(self.conn)

    def fileno(self):
        return self.lib.xcb_get_file_descriptor(self.conn)

    def mapped_windows(self):
        """The windows mapped as children of the root since the last call."""
        windows = []
        while True:
            event = self.lib.xcb_poll_for_event(self.conn)
            if not event:
                break
            data = ctypes.string_at(event, 32)
            self.libc.free(event)
            if data[0] & 0x7F == _MAP_NOTIFY and data[12] == 0:   # not override-redirect
                windows.append(struct.unpack_from("=I", data, 8)[0])
        if self.lib.xcb_connection_has_error(self.conn):
            raise OSError("connection lost")
        return windows

    def children(self, window):
        reply = self.lib.xcb_query_tree_reply(self.conn, self.lib.xcb_query_tree(self.conn, window), None)
        if not reply:
            return []
        try:
            ids = self.lib.xcb_query_tree_children(reply)
            return [ids[i] for i in range(self.lib.xcb_query_tree_children_length(reply))]
        finally:
            self.libc.free(reply)

    def window_pid(self, window):
        cookie = self.lib.xcb_get_property(self.conn, 0, window, self.pid_atom, _ATOM_CARDINAL, 0, 1)
        reply = self.lib.xcb_get_property_reply(self.conn, cookie, None)
        if not reply:
            return None
        try:
            if self.lib.xcb_get_property_value_length(reply) != 4:
                return None
            return ctypes.cast(self.lib.xcb_get_property_value(reply), ctypes.POINTER(ctypes.c_uint32))[0]
        finally:
            self.libc.free(reply)

    def close(self):
        self.lib.xcb_disconnect(self.conn)


def _wait_for_window(proc, display, timeout):
    try:
        x = _Xcb(display)
    except (OSError, AttributeError):
        return
    try:
        deadline = time.monotonic() + timeout
        while proc.poll() is None:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            select.select([x.fileno()], [], [], min(left, 0.5))
            for window in x.mapped_windows():
                # A window manager maps its frame, with the program's window inside it.
                for candidate in [window] + x.children(window):
                    pid = x.window_pid(candidate)
                    if pid and _descends_from(pid, proc.pid):
                        return
    except OSError:
        return
    finally:
        x.close()


def report_when_started(proc):
    """Reports the start of the program `proc` (a running process) in the background."""
    path = os.environ.get("TQ_LAUNCH_NOTIFY_SOCKET")
    if not path:
        return None
    display = os.environ.get("DISPLAY")
    if not display:
        send(path)
        return None

    def watch():
        _wait_for_window(proc, display, WINDOW_WAIT)
        send(path)

    thread = threading.Thread(target=watch, name="launch-notify", daemon=True)
    thread.start()
    return thread
