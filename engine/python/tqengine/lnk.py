"""Reading and writing Windows shortcut files (".lnk", the Shell Link binary format).

Reading takes what a launcher needs: the target path (from the link information, else from the
environment-variable block, else from the item list), arguments, working folder, description and
icon location. Writing makes a shortcut with a link-information block and string data, the form
that Windows and Wine read. Input comes from bottles (possibly restored from archives), so every
offset and size is checked; a damaged file raises LnkError, never something else.
"""

import struct

HEADER_SIZE = 0x4C
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")

HAS_ID_LIST = 0x1
HAS_LINK_INFO = 0x2
HAS_NAME = 0x4
HAS_RELATIVE_PATH = 0x8
HAS_WORKING_DIR = 0x10
HAS_ARGUMENTS = 0x20
HAS_ICON_LOCATION = 0x40
IS_UNICODE = 0x80
FORCE_NO_LINK_INFO = 0x100
HAS_EXP_STRING = 0x200

ENVIRONMENT_BLOCK = 0xA0000001
ICON_ENVIRONMENT_BLOCK = 0xA0000007

MAX_SIZE = 4 * 1024 * 1024


class LnkError(Exception):
    pass


class Shortcut(object):
    def __init__(self):
        self.target = ""
        self.arguments = ""
        self.working_dir = ""
        self.description = ""
        self.relative_path = ""
        self.icon_location = ""
        self.icon_index = 0
        self.show_command = 1

    def __repr__(self):
        return "Shortcut(target=%r, arguments=%r)" % (self.target, self.arguments)


def _u16(data, off):
    if off + 2 > len(data):
        raise LnkError("truncated shortcut")
    return struct.unpack_from("<H", data, off)[0]


def _u32(data, off):
    if off + 4 > len(data):
        raise LnkError("truncated shortcut")
    return struct.unpack_from("<I", data, off)[0]


def _cstring(data, off, unicode_=False):
    if off >= len(data):
        raise LnkError("string outside the shortcut")
    if unicode_:
        end = off
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        return data[off:end].decode("utf-16-le", "replace")
    end = data.find(b"\0", off)
    if end < 0:
        end = len(data)
    return data[off:end].decode("cp1252", "replace")


def _item_list_path(data):
    """A file-system path from a shell item list: drive item then file entries (long names)."""
    parts = []
    off = 0
    while off + 2 <= len(data):
        size = _u16(data, off)
        if size == 0:
            break
        if size < 3 or off + size > len(data):
            break
        item = data[off + 2:off + size]
        kind = item[0] & 0x70
        if kind == 0x20 and len(item) > 1:  # volume: "C:\"
            parts = [item[1:].split(b"\0")[0].decode("cp1252", "replace").rstrip("\\")]
        elif kind == 0x30 and len(item) > 12:  # file entry
            short = item[12:].split(b"\0")[0].decode("cp1252", "replace")
            name = short
            # The extension block (0xBEEF0004) carries the long name in UTF-16.
            ext_off = struct.unpack_from("<H", item, len(item) - 2)[0] if len(item) >= 2 else 0
            if 0 < ext_off < len(item) - 8 and item[ext_off + 4:ext_off + 8] == b"\x04\x00\xef\xbe":
                version = struct.unpack_from("<H", item, ext_off + 2)[0]
                name_off = ext_off + (0x2E if version >= 9 else 0x2A if version >= 8 else 0x14)
                if name_off < len(item):
                    long_name = _cstring(item, name_off, True)
                    if long_name:
                        name = long_name
            if name:
                parts.append(name)
        off += size
    if not parts:
        return ""
    return "\\".join(parts) if len(parts) > 1 else parts[0] + "\\"


def parse(data):
    """Reads a shortcut from bytes; answers a Shortcut."""
    if len(data) > MAX_SIZE:
        raise LnkError("shortcut too large")
    if len(data) < HEADER_SIZE or _u32(data, 0) != HEADER_SIZE or data[4:20] != LINK_CLSID:
        raise LnkError("not a shortcut")
    flags = _u32(data, 0x14)
    sc = Shortcut()
    sc.icon_index = struct.unpack_from("<i", data, 0x38)[0]
    sc.show_command = _u32(data, 0x3C)
    off = HEADER_SIZE
    id_path = ""
    if flags & HAS_ID_LIST:
        size = _u16(data, off)
        if off + 2 + size > len(data):
            raise LnkError("truncated item list")
        try:
            id_path = _item_list_path(data[off + 2:off + 2 + size])
        except (LnkError, struct.error, IndexError):
            id_path = ""
        off += 2 + size
    info_path = ""
    if flags & HAS_LINK_INFO and not flags & FORCE_NO_LINK_INFO:
        size = _u32(data, off)
        if size < 0x1C or off + size > len(data):
            raise LnkError("bad link information")
        info = data[off:off + size]
        header_size = _u32(info, 4)
        info_flags = _u32(info, 8)
        if info_flags & 1:
            base = ""
            suffix = ""
            if header_size >= 0x24:
                uoff = _u32(info, 0x1C)
                usuf = _u32(info, 0x20)
                if uoff:
                    base = _cstring(info, uoff, True)
                if usuf:
                    suffix = _cstring(info, usuf, True)
            if not base:
                base = _cstring(info, _u32(info, 0x10))
                suffix_off = _u32(info, 0x18)
                if suffix_off:
                    suffix = _cstring(info, suffix_off)
            info_path = base + suffix
        off += size
    unicode_ = bool(flags & IS_UNICODE)
    strings = {}
    for flag, key in ((HAS_NAME, "description"), (HAS_RELATIVE_PATH, "relative_path"),
                      (HAS_WORKING_DIR, "working_dir"), (HAS_ARGUMENTS, "arguments"),
                      (HAS_ICON_LOCATION, "icon_location")):
        if flags & flag:
            count = _u16(data, off)
            off += 2
            size = count * 2 if unicode_ else count
            if off + size > len(data):
                raise LnkError("truncated string data")
            raw = data[off:off + size]
            text = raw.decode("utf-16-le", "replace") if unicode_ else raw.decode("cp1252",
                                                                                 "replace")
            # Some writers count the terminating NUL.
            strings[key] = text.split("\0", 1)[0]
            off += size
    env_path = ""
    icon_env = ""
    while off + 4 <= len(data):
        size = _u32(data, off)
        if size < 8 or off + size > len(data):
            break
        sig = _u32(data, off + 4)
        if sig == ENVIRONMENT_BLOCK and size >= 0x314:
            env_path = _cstring(data[off + 8 + 260:off + size], 0, True) or _cstring(
                data[off + 8:off + 8 + 260], 0)
        elif sig == ICON_ENVIRONMENT_BLOCK and size >= 0x314:
            icon_env = _cstring(data[off + 8 + 260:off + size], 0, True) or _cstring(
                data[off + 8:off + 8 + 260], 0)
        off += size
    for key, value in strings.items():
        setattr(sc, key, value)
    sc.target = info_path or env_path or id_path
    if not sc.icon_location and icon_env:
        sc.icon_location = icon_env
    return sc


def read(path):
    with open(path, "rb") as f:
        data = f.read(MAX_SIZE + 1)
    return parse(data)


def _string(value):
    raw = value.encode("utf-16-le")
    return struct.pack("<H", len(raw) // 2) + raw


def build(target, arguments="", working_dir="", description="", icon_location="", icon_index=0):
    """The bytes of a shortcut to the Windows path `target` (such as "C:\\x\\prog.exe")."""
    flags = HAS_LINK_INFO | IS_UNICODE
    strings = b""
    for value, flag in ((description, HAS_NAME), (working_dir, HAS_WORKING_DIR),
                        (arguments, HAS_ARGUMENTS), (icon_location, HAS_ICON_LOCATION)):
        if value:
            flags |= flag
            strings += _string(value)
    header = struct.pack("<I16sIIQQQIiIHHII", HEADER_SIZE, LINK_CLSID, flags, 0x20, 0, 0, 0, 0,
                         icon_index, 1, 0, 0, 0, 0)
    assert len(header) == HEADER_SIZE
    # Link information: a volume id and the local base path, ANSI and Unicode.
    volume = struct.pack("<IIII", 0x11, 3, 0, 0x10) + b"\0"
    ansi = target.encode("cp1252", "replace") + b"\0"
    uni = target.encode("utf-16-le") + b"\0\0"
    header_size = 0x24
    vol_off = header_size
    base_off = vol_off + len(volume)
    suffix_off = base_off + len(ansi)
    ubase_off = suffix_off + 1
    if ubase_off % 2:
        ubase_off += 1
    usuffix_off = ubase_off + len(uni)
    total = usuffix_off + 2
    info = struct.pack("<IIIIIIIII", total, header_size, 1, vol_off, base_off, 0, suffix_off,
                       ubase_off, usuffix_off)
    body = volume + ansi + b"\0"
    body += b"\0" * (ubase_off - header_size - len(body))
    body += uni + b"\0\0"
    info += body
    assert len(info) == total
    return header + info + strings + struct.pack("<I", 0)
