"""A stand-in for the program side of the launcher's tray socket: one message per connection, a
32-bit code (74), operation (0 add, 1 modify, 2 delete) and payload length in this machine's
byte order, then the payload: the 960-byte notify_data header (hwnd at 0, id at 4,
callbackmessage at 12, width, height, planes and bits per pixel at 944), the mask bits and
the colour bits (blue, green, red, unused)."""

import socket
import struct


def icon_payload(hwnd, icon_id, callback, rgb, size=32, bpp=32, planes=1, extra=b""):
    header = bytearray(960)
    struct.pack_into("=ii", header, 0, hwnd, icon_id)
    struct.pack_into("=i", header, 12, callback)
    struct.pack_into("=IIII", header, 944, size, size, planes, bpp)
    mask = bytes(((size * size + 15) >> 3) & ~1)
    colour_bytes = ((size * size * planes * bpp + 15) >> 3) & ~1
    pixel = bytes([rgb[2], rgb[1], rgb[0]]) + (b"\0" if bpp == 32 else b"")
    colour = (pixel * (colour_bytes // len(pixel) + 1))[:colour_bytes] if bpp in (24, 32) else bytes(colour_bytes)
    return bytes(header) + mask + colour + extra


def message(operation, payload, code=74, length=None):
    return struct.pack("=III", code, operation, len(payload) if length is None else length) + payload


def send(path, data, pieces=1, pause=0.0):
    """Writes data over one connection (in pieces, pause seconds apart) and closes it."""
    import time
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    step = max(1, (len(data) + pieces - 1) // pieces)
    for start in range(0, len(data), step):
        s.sendall(data[start:start + step])
        if pause:
            time.sleep(pause)
    s.close()


if __name__ == "__main__":
    import sys
    # tray_client.py SOCKET: one add message (used as another user's process).
    try:
        send(sys.argv[1], message(0, icon_payload(9, 9, 9, (0, 0, 255))))
    except OSError as e:
        print("refused: %s" % e)
        sys.exit(3)
