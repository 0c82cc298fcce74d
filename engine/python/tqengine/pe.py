"""Icons and version strings from Windows executables (PE files).

Only what the menu and association lists need: an icon group written out as an ".ico" file, and
the "FileDescription" of the version resource. Input comes from bottles, so every offset is
checked; a damaged file raises PEError.
"""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
MAX_FILE = 256 * 1024 * 1024
MAX_ENTRIES = 4096


class PEError(Exception):
    pass


class PEFile(object):
    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise PEError("not an executable")
        pe = self._u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PEError("not a PE executable")
        coff = pe + 4
        nsections = self._u16(coff + 2)
        opt_size = self._u16(coff + 16)
        opt = coff + 20
        magic = self._u16(opt)
        if magic == 0x10B:
            ndirs_off, dirs_off = opt + 92, opt + 96
        elif magic == 0x20B:
            ndirs_off, dirs_off = opt + 108, opt + 112
        else:
            raise PEError("unknown optional header")
        ndirs = self._u32(ndirs_off)
        self.sections = []
        sec = opt + opt_size
        for i in range(min(nsections, 96)):
            base = sec + i * 40
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", self._slice(base + 8, 16))
            self.sections.append((vaddr, max(vsize, rawsize), rawptr, rawsize))
        self.res_rva = 0
        self.res_off = None
        if ndirs > 2:
            self.res_rva, res_size = struct.unpack_from("<II", self._slice(dirs_off + 16, 8))
            if self.res_rva:
                self.res_off = self.rva_to_offset(self.res_rva)

    def _slice(self, off, size):
        if off < 0 or off + size > len(self.data):
            raise PEError("truncated executable")
        return self.data[off:off + size]

    def _u16(self, off):
        return struct.unpack_from("<H", self._slice(off, 2))[0]

    def _u32(self, off):
        return struct.unpack_from("<I", self._slice(off, 4))[0]

    def rva_to_offset(self, rva):
        for vaddr, vsize, rawptr, rawsize in self.sections:
            if vaddr <= rva < vaddr + vsize:
                delta = rva - vaddr
                if delta >= rawsize:
                    raise PEError("resource outside the file")
                return rawptr + delta
        raise PEError("address outside every section")

    def _directory(self, off):
        """[(id or name, is_dir, offset)] of a resource directory at `off` (relative)."""
        base = self.res_off + off
        named = self._u16(base + 12)
        ids = self._u16(base + 14)
        entries = []
        for i in range(min(named + ids, MAX_ENTRIES)):
            name, target = struct.unpack_from("<II", self._slice(base + 16 + i * 8, 8))
            if name & 0x80000000:
                soff = self.res_off + (name & 0x7FFFFFFF)
                length = self._u16(soff)
                key = self._slice(soff + 2, length * 2).decode("utf-16-le", "replace")
            else:
                key = name & 0xFFFF
            entries.append((key, bool(target & 0x80000000), target & 0x7FFFFFFF))
        return entries

    def resources(self, rtype):
        """[(name or id, bytes)] of every resource of a type, first language of each."""
        if self.res_off is None:
            return []
        out = []
        for key, is_dir, off in self._directory(0):
            if key != rtype or not is_dir:
                continue
            for name, name_is_dir, name_off in self._directory(off):
                data_off = name_off
                if name_is_dir:
                    langs = self._directory(name_off)
                    if not langs:
                        continue
                    data_off = langs[0][2]
                rva, size = struct.unpack_from("<II", self._slice(self.res_off + data_off, 8))
                out.append((name, self._slice(self.rva_to_offset(rva), size)))
        return out


def load(path):
    with open(path, "rb") as f:
        data = f.read(MAX_FILE)
    return PEFile(data)


def icon_file(pe, index=0):
    """The bytes of an ".ico" file of one icon group; `index` < 0 names a resource id."""
    groups = pe.resources(RT_GROUP_ICON)
    if not groups:
        return None
    group = None
    if index < 0:
        for name, data in groups:
            if name == -index:
                group = data
                break
    elif index < len(groups):
        group = groups[index][1]
    if group is None:
        group = groups[0][1]
    if len(group) < 6:
        raise PEError("damaged icon group")
    count = struct.unpack_from("<H", group, 4)[0]
    icons = dict(pe.resources(RT_ICON))
    entries = []
    for i in range(count):
        off = 6 + i * 14
        if off + 14 > len(group):
            break
        w, h, colors, _, planes, bits, size, rid = struct.unpack_from("<BBBBHHIH", group, off)
        image = icons.get(rid)
        if image:
            entries.append((w, h, colors, planes, bits, image))
    if not entries:
        return None
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for w, h, colors, planes, bits, image in entries:
        out += struct.pack("<BBBBHHII", w, h, colors, 0, planes, bits, len(image), offset)
        offset += len(image)
        body += image
    return out + body


def _version_strings(data):
    """{key: value} of the string tables of a version resource."""
    result = {}

    def walk(off, end, depth):
        while off + 6 <= end and depth < 6:
            length, value_len, vtype = struct.unpack_from("<HHH", data, off)
            if length < 6 or off + length > end:
                return
            key_end = off + 6
            while key_end + 1 < off + length and data[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = data[off + 6:key_end].decode("utf-16-le", "replace")
            pos = (key_end + 2 + 3) & ~3
            if vtype == 1 and value_len and depth >= 3:
                value = data[pos:min(pos + value_len * 2, off + length)]
                result[key] = value.decode("utf-16-le", "replace").split("\0")[0]
                pos += value_len * 2
            else:
                pos += value_len if vtype == 0 else value_len * 2
            pos = (pos + 3) & ~3
            if key in ("VS_VERSION_INFO", "StringFileInfo") or depth == 2:
                walk(pos, off + length, depth + 1)
            off = (off + length + 3) & ~3

    walk(0, len(data), 0)
    return result


def file_description(pe):
    for _, data in pe.resources(RT_VERSION):
        try:
            strings = _version_strings(data)
        except struct.error:
            continue
        for key in ("FileDescription", "ProductName"):
            value = strings.get(key, "").strip()
            if value:
                return value
    return ""


def is_wine_builtin(path):
    """True for Wine's own programs and libraries (they carry Wine's mark in the DOS header)."""
    try:
        with open(path, "rb") as f:
            head = f.read(0x60)
    except OSError:
        return False
    return head[:2] == b"MZ" and (head[0x40:0x50] == b"Wine builtin DLL"
                                  or head[0x40:0x54] == b"Wine placeholder DLL")
