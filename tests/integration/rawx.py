"""A small X protocol client speaking raw requests, in either byte order, for tests of
extensions whose requests Debian's tools do not send (or not in the other byte order)."""
import socket
import struct


def _recv(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("the server closed the connection")
        data += chunk
    return data


class XError(Exception):
    def __init__(self, code, major, minor, value):
        super().__init__("X error %d (request %d.%d, value 0x%x)" % (code, major, minor, value))
        self.code, self.major, self.minor, self.value = code, major, minor, value


class RawX:
    """One connection to display ":n"; big_endian makes it a client of the other byte order."""

    def __init__(self, display, big_endian=False):
        self.order = ">" if big_endian else "<"
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(20)
        self.sock.connect("/tmp/.X11-unix/X%d" % int(display.lstrip(":")))
        self.sock.sendall(struct.pack(self.order + "cxHHHHxx", b"B" if big_endian else b"l",
                                      11, 0, 0, 0))
        head = _recv(self.sock, 8)
        if head[0] != 1:
            raise ConnectionError("connection refused")
        body = _recv(self.sock, struct.unpack(self.order + "H", head[6:8])[0] * 4)
        vendor_len, = struct.unpack(self.order + "H", body[16:18])
        formats = body[21]
        screen = 32 + ((vendor_len + 3) & ~3) + 8 * formats
        self.root, = struct.unpack(self.order + "I", body[screen:screen + 4])
        self.resource_base, = struct.unpack(self.order + "I", body[4:8])
        self.sequence = 0
        self.events = []

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def new_id(self, n=1):
        return self.resource_base + 0x100 + n

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def unpack(self, fmt, data, offset=0):
        return struct.unpack_from(self.order + fmt, data, offset)

    def send(self, major, minor, body=b"", length=None):
        """Sends one request; length (in 4-byte units) may lie about the body's size."""
        body = body + b"\0" * (-len(body) % 4)
        if length is None:
            length = 1 + len(body) // 4
        self.sock.sendall(self.pack("BBH", major, minor, length) + body)
        self.sequence += 1
        return self.sequence

    def read(self):
        """The next reply or error (events are kept in self.events); raises XError on an error."""
        while True:
            packet = _recv(self.sock, 32)
            if packet[0] == 1:
                extra, = self.unpack("I", packet, 4)
                return packet + _recv(self.sock, extra * 4)
            if packet[0] == 0:
                value, minor, major = self.unpack("IHB", packet, 4)
                raise XError(packet[1], major, minor, value)
            self.events.append(packet)

    def request(self, major, minor, body=b"", length=None):
        self.send(major, minor, body, length)
        return self.read()

    def sync(self):
        """Round trip (GetInputFocus): errors of earlier requests without replies come first."""
        self.send(43, 0)
        return self.read()

    def extension(self, name):
        """(major opcode, first event, first error) of an extension, or None when absent."""
        name = name.encode()
        reply = self.request(98, 0, self.pack("H2x", len(name)) + name)
        if not reply[8]:
            return None
        return reply[9], reply[10], reply[11]
