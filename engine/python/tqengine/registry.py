"""Reading a bottle's registry.

When no wineserver runs for the bottle, its registry is the files "system.reg" and "user.reg"
(Wine's text format). While one runs, those files may lag behind (the server writes them now and
then and when it ends), so the keys are exported through Wine's regedit instead.
"""

import os
import re
import subprocess
import tempfile

from . import winerun

_SECTION = re.compile(r"^\[(.*)\](?:\s+\d+)?\s*$")
_HEX_DIGITS = "0123456789abcdefABCDEF"


class Key(object):
    __slots__ = ("values",)

    def __init__(self):
        self.values = {}


_QUOTED = re.compile(r'((?:[^"\\]|\\.)*)"', re.S)
_ESCAPE = re.compile(r"\\(x[0-9a-fA-F]{1,4}|[0-7]{1,3}|.)", re.S)
_NAMED = {"n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b", "e": "\x1b", "f": "\f",
          "v": "\v"}


def _escape_value(m):
    code = m.group(1)
    if code[0] == "x" and len(code) > 1:
        return chr(int(code[1:], 16))
    if code[0] in "01234567":
        return chr(int(code, 8))
    return _NAMED.get(code, code)


def _decode_escapes(text):
    if "\\" not in text:
        return text
    text = _ESCAPE.sub(_escape_value, text)
    # Wine writes UTF-16 code units; join surrogate pairs.
    try:
        text = text.encode("utf-16-le", "surrogatepass").decode("utf-16-le")
    except UnicodeError:
        pass
    return text


def _unescape(s, i, quote_end=True):
    """Reads a quoted string starting after its opening quote; answers (text, index after)."""
    if not quote_end:
        return _decode_escapes(s[i:]), len(s)
    m = _QUOTED.match(s, i)
    if m is None:
        return _decode_escapes(s[i:]), len(s)
    return _decode_escapes(m.group(1)), m.end()


def _hex_bytes(text):
    text = text.replace("\\", "").replace(" ", "").replace("\t", "")
    try:
        return bytes(int(b, 16) for b in text.split(",") if b)
    except ValueError:
        return b""


def _parse_value(raw):
    """(name, value) of one value line; strings as str, dwords as int, others as bytes/str."""
    if raw.startswith("@="):
        name, rest = "", raw[2:]
    elif raw.startswith('"'):
        name, i = _unescape(raw, 1)
        if i >= len(raw) or raw[i] != "=":
            return None
        rest = raw[i + 1:]
    else:
        return None
    if rest.startswith('"'):
        return name, _unescape(rest, 1)[0]
    if rest.startswith("str(2):\"") or rest.startswith("str(7):\""):
        return name, _unescape(rest, 8)[0]
    if rest.startswith("dword:"):
        try:
            return name, int(rest[6:].strip(), 16)
        except ValueError:
            return name, 0
    m = re.match(r"hex(?:\(([0-9a-fA-F]+)\))?:(.*)$", rest, re.S)
    if m:
        data = _hex_bytes(m.group(2))
        kind = int(m.group(1), 16) if m.group(1) else 3
        if kind in (1, 2):
            return name, data.decode("utf-16-le", "replace").split("\0")[0]
        if kind == 4 and len(data) >= 4:
            return name, int.from_bytes(data[:4], "little")
        return name, data
    return name, rest


def parse_text(text, root_filter=None, escaped_keys=True):
    """{key path (lower case): Key} of a registry text (Wine's files or a regedit export).

    Key paths keep their letter case in the Key's values only; lookups use lower case. When
    `root_filter` is given, only keys below that prefix (lower case) are kept.
    """
    keys = {}
    current = None
    pending = ""
    if root_filter is not None:
        raw_filter = root_filter.replace("\\", "\\\\") if escaped_keys else root_filter
        raw_sep = "\\\\" if escaped_keys else "\\"
    for line in text.splitlines():
        if pending:
            line = pending + line.lstrip()
            pending = ""
        if line.endswith("\\") and not line.startswith("["):
            # A value continued on the next line (hex data).
            stripped = line.rstrip()
            if re.search(r"(?:hex(?:\([0-9a-fA-F]+\))?:|,)\\$", stripped):
                pending = stripped[:-1]
                continue
        if not line or line.startswith(";") or line.startswith("#"):
            continue
        m = _SECTION.match(line)
        if m:
            raw = m.group(1)
            if root_filter is not None:
                # Compared in the file's own form first: most keys are skipped undecoded.
                raw_lower = raw.lower()
                if not (raw_lower == raw_filter or raw_lower.startswith(raw_filter + raw_sep)):
                    current = None
                    continue
            # Wine's files escape backslashes in key names; regedit exports do not.
            name = _decode_escapes(raw) if escaped_keys else raw
            path = name.lower()
            current = keys.setdefault(path, Key())
            continue
        if current is None:
            continue
        parsed = _parse_value(line)
        if parsed is not None:
            current.values[parsed[0].lower()] = parsed[1]
    return keys


def _read_file(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", "replace")
    return data.decode("utf-8", "replace")


class Registry(object):
    """The class keys of a bottle (Software\\Classes of the machine and of the user)."""

    def __init__(self, machine, user):
        self.machine = machine
        self.user = user

    def classes_key(self, path):
        """The merged key below Classes: the user's values over the machine's."""
        path = path.lower()
        m = self.machine.get("software\\classes\\" + path)
        u = self.user.get("software\\classes\\" + path)
        if m is None and u is None:
            return None
        merged = Key()
        if m is not None:
            merged.values.update(m.values)
        if u is not None:
            merged.values.update(u.values)
        return merged

    def class_subkeys(self, path):
        """Names (lower case) of the keys directly below a Classes key."""
        prefix = "software\\classes\\" + path.lower() + "\\" if path else "software\\classes\\"
        names = set()
        for table in (self.machine, self.user):
            for key in table:
                if key.startswith(prefix):
                    rest = key[len(prefix):]
                    if rest:
                        names.add(rest.split("\\", 1)[0])
        return names

    def user_value(self, path, name, default=None):
        key = self.user.get(path.lower())
        if key is None:
            return default
        return key.values.get(name.lower(), default)

    def machine_value(self, path, name, default=None):
        key = self.machine.get(path.lower())
        if key is None:
            return default
        return key.values.get(name.lower(), default)


CLASSES = "Software\\Classes"

# The first line of what regedit exports (the header of version 5 or of REGEDIT4).
_EXPORT_HEADERS = ("Windows Registry Editor Version 5.00", "REGEDIT4")


def _export(prefix, root_key):
    """Starts regedit exporting one key; answers a function that waits and parses the result."""
    fd, tmp = tempfile.mkstemp(suffix=".reg")
    os.close(fd)
    env = winerun.wine_env(prefix)
    proc = subprocess.Popen(winerun.wine_command(["regedit", "/E", tmp, root_key]), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)

    def finish():
        try:
            try:
                proc.wait(timeout=120)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            text = _read_file(tmp)
        except OSError:
            text = ""
        finally:
            try:
                os.unlink(tmp)
            except OSError:
                pass
        if proc.returncode != 0 or not text.lstrip("\ufeff").startswith(_EXPORT_HEADERS):
            return None
        # Exported keys carry their root's name: drop it so that paths match the files' form.
        out = {}
        hive = root_key.split("\\", 1)[0].lower() + "\\"
        for path, key in parse_text(text, escaped_keys=False).items():
            if path.startswith(hive):
                out[path[len(hive):]] = key
        # The keys exported always hold subkeys: an export without any did not reach the
        # bottle's registry (regedit run while the wineserver ends writes only the header).
        return out or None

    return finish


def load(prefix, live=None, machine_keys=(CLASSES,)):
    """The bottle's registry: the user's keys and the given keys of the machine.

    While the bottle's wineserver runs, the keys are exported through Wine (the files lag).
    """
    # Held so that ending the bottle from this process waits for an export in flight: an export
    # that starts as the wineserver ends brings a new server up for the bottle.
    with winerun.bottle_lock(prefix):
        live = live is not False and winerun.server_running(prefix)
        for _ in range(3):
            if not live:
                break
            # The exports run side by side.
            pending = [_export(prefix, "HKEY_LOCAL_MACHINE\\" + key) for key in machine_keys]
            user_pending = _export(prefix, "HKEY_CURRENT_USER")
            parts = [finish() for finish in pending]
            user = user_pending()
            if user is not None and None not in parts:
                machine = {}
                for part in parts:
                    machine.update(part)
                return Registry(machine, user)
            # An export fails when the wineserver ends while it runs; by then the server has
            # written the files, so they are read unless a server still runs.
            live = winerun.server_running(prefix)
    machine, user = {}, {}
    try:
        text = _read_file(os.path.join(prefix, "system.reg"))
        for key in machine_keys:
            machine.update(parse_text(text, key.lower()))
    except OSError:
        pass
    try:
        user = parse_text(_read_file(os.path.join(prefix, "user.reg")))
    except OSError:
        pass
    return Registry(machine, user)
