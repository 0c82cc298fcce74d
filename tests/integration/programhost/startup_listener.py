"""Reads the desktop's startup-notification messages (_NET_STARTUP_INFO_BEGIN, then
_NET_STARTUP_INFO for the rest, 20 bytes each, sent to the root window) of an X display, as a
desktop's launch feedback does, in a thread of its own."""

import ctypes
import ctypes.util
import select
import threading

_CLIENT_MESSAGE = 33
_PROPERTY_CHANGE = 0x400000
_CW_EVENT_MASK = 0x800


class _ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_uint32)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


class _Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class StartupListener:
    def __init__(self, display):
        lib = ctypes.CDLL(ctypes.util.find_library("xcb") or "libxcb.so.1")
        self.lib, self.libc = lib, ctypes.CDLL(None)
        lib.xcb_connect.restype = ctypes.c_void_p
        lib.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        lib.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
        lib.xcb_get_setup.restype = ctypes.c_void_p
        lib.xcb_get_setup.argtypes = [ctypes.c_void_p]
        lib.xcb_setup_roots_iterator.restype = _ScreenIterator
        lib.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
        lib.xcb_change_window_attributes.restype = _Cookie
        lib.xcb_change_window_attributes.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                     ctypes.c_void_p]
        lib.xcb_intern_atom.restype = _Cookie
        lib.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_char_p]
        lib.xcb_intern_atom_reply.restype = ctypes.c_void_p
        lib.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, _Cookie, ctypes.c_void_p]
        lib.xcb_flush.argtypes = [ctypes.c_void_p]
        lib.xcb_get_file_descriptor.argtypes = [ctypes.c_void_p]
        lib.xcb_poll_for_event.restype = ctypes.c_void_p
        lib.xcb_poll_for_event.argtypes = [ctypes.c_void_p]
        lib.xcb_disconnect.argtypes = [ctypes.c_void_p]
        self.libc.free.argtypes = [ctypes.c_void_p]

        self.conn = lib.xcb_connect(display.encode(), None)
        if not self.conn or lib.xcb_connection_has_error(self.conn):
            raise OSError("cannot connect to %s" % display)
        root = lib.xcb_setup_roots_iterator(lib.xcb_get_setup(self.conn)).data[0]
        self.begin, self.more = self._atom(b"_NET_STARTUP_INFO_BEGIN"), self._atom(b"_NET_STARTUP_INFO")
        mask = ctypes.c_uint32(_PROPERTY_CHANGE)
        lib.xcb_change_window_attributes(self.conn, root, _CW_EVENT_MASK, ctypes.byref(mask))
        lib.xcb_flush(self.conn)
        self.messages = []
        self._partial = {}
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _atom(self, name):
        reply = self.lib.xcb_intern_atom_reply(self.conn, self.lib.xcb_intern_atom(self.conn, 0, len(name), name),
                                               None)
        atom = ctypes.cast(reply + 8, ctypes.POINTER(ctypes.c_uint32))[0]
        self.libc.free(reply)
        return atom

    def _run(self):
        fd = self.lib.xcb_get_file_descriptor(self.conn)
        while not self._stop:
            select.select([fd], [], [], 0.2)
            while True:
                event = self.lib.xcb_poll_for_event(self.conn)
                if not event:
                    break
                data = ctypes.string_at(event, 32)
                self.libc.free(event)
                if data[0] & 0x7F != _CLIENT_MESSAGE or data[1] != 8:
                    continue
                window = int.from_bytes(data[4:8], "little")
                kind = int.from_bytes(data[8:12], "little")
                if kind == self.begin:
                    self._partial[window] = b""
                elif kind != self.more or window not in self._partial:
                    continue
                text = self._partial[window] + data[12:32]
                if b"\0" in text:
                    self.messages.append(text[:text.index(b"\0")].decode("utf-8", "replace"))
                    del self._partial[window]
                else:
                    self._partial[window] = text
            if self.lib.xcb_connection_has_error(self.conn):
                return

    def close(self):
        self._stop = True
        self._thread.join(5)
        self.lib.xcb_disconnect(self.conn)
