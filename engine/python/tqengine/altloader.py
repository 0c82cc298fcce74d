"""Running a program inside Program Host's own process through its alternate Wine loader.

A launcher's Program Host gives the tasks it starts the socket of its loader
(TQ_WINEWRAPPER_ALT_LOADER_SOCKET). The tool then asks it to run Wine: one request on one
connection, integers in this machine's byte order: the type 0x52C17355, three length-prefixed
buffers (8-byte length, then the bytes: the working folder with its NUL, the environment as
NUL-terminated NAME=value strings, the arguments as NUL-terminated strings beginning with Wine's
loader), then one byte carrying five descriptors (standard input, output and error, a
connection to the bottle's wineserver, the wait-child pipe), then the end of the stream.
Program Host answers 0x52C17356 when it takes the request; it then runs the program, and when
the program ends it writes the exit status (4 bytes) to the wait-child pipe. A loader that is
gone, taken or refuses (no answer within REPLY_WAIT) leaves the tool to run Wine itself.
"""

import os
import select
import socket
import struct
import threading
import time

from . import winerun

REQUEST = 0x52C17355
REPLY = 0x52C17356
SOCKET_VARIABLE = "TQ_WINEWRAPPER_ALT_LOADER_SOCKET"
# How long the tool waits for the loader's answer before it runs Wine itself.
REPLY_WAIT = 10.0
# How long it waits for a wineserver to connect the program to.
SERVER_WAIT = 30.0


class HostedProgram(object):
    """A program running inside Program Host: it ends when its status arrives on the wait-child
    pipe (or the pipe closes without one, when the process ended otherwise)."""

    def __init__(self, pid, wait_fd):
        self.pid = pid
        self._wait_fd = wait_fd
        self._data = b""
        self._lock = threading.Lock()  # the relay and the launch feedback both poll
        self.returncode = None

    def _read(self, timeout):
        with self._lock:
            self._read_locked(timeout)

    def _read_locked(self, timeout):
        if self.returncode is not None:
            return
        ready, _, _ = select.select([self._wait_fd], [], [], timeout)
        if not ready:
            return
        chunk = os.read(self._wait_fd, 4 - len(self._data))
        self._data += chunk
        if len(self._data) == 4:
            self.returncode = struct.unpack("=i", self._data)[0] & 0xff
        elif not chunk:
            self.returncode = 1  # the process ended without telling a status
        if self.returncode is not None:
            os.close(self._wait_fd)

    def poll(self):
        self._read(0)
        return self.returncode

    def wait(self):
        while self.returncode is None:
            self._read(1.0)
        return self.returncode

    def send_signal(self, signum):
        # The program belongs to its launcher, which ends it through its own quit.
        pass


def _server_connection(prefix):
    """A connection to the bottle's wineserver (started when none runs), or None. A server that
    is ending (it goes a few seconds after its last program) is waited out and another started."""
    end = time.monotonic() + SERVER_WAIT
    while True:
        for path in winerun._server_socket_candidates(prefix):
            if not os.path.exists(path):
                continue
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(path)
                return s
            except OSError:
                s.close()
        if time.monotonic() > end:
            return None
        winerun.run_wineserver(prefix, [])
        time.sleep(0.2)


def _buffer(data):
    return struct.pack("=Q", len(data)) + data


def _request(argv, env, cwd):
    environment = b"".join(os.fsencode(k) + b"=" + os.fsencode(v) + b"\0" for k, v in env.items()
                           if "=" not in k and "\0" not in k + v)
    arguments = b"".join(os.fsencode(a) + b"\0" for a in argv)
    return (struct.pack("=I", REQUEST) + _buffer(os.fsencode(cwd) + b"\0") + _buffer(environment)
            + _buffer(arguments))


def _peer_of_this_user(sock):
    pid, uid, _ = struct.unpack("=3i", sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                                       struct.calcsize("=3i")))
    return pid if uid == os.getuid() else None


def _wait_reply(sock, timeout):
    end = time.monotonic() + timeout
    data = b""
    while len(data) < 4:
        left = end - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([sock], [], [], left)
        if not ready:
            return False
        chunk = sock.recv(4 - len(data))
        if not chunk:
            return False
        data += chunk
    return struct.unpack("=I", data)[0] == REPLY


def run_hosted(path, prefix, argv, env, cwd, stdout_fd, stderr_fd, log):
    """Asks the loader at `path` to run `argv` (Wine's loader first); the HostedProgram, or None
    when the tool is to run Wine itself. stdout_fd and stderr_fd are handed over (the caller
    closes its copies)."""
    if any("\0" in a for a in argv) or "\0" in cwd:
        return None
    loader = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server = None
    wait_r = wait_w = -1
    try:
        loader.settimeout(REPLY_WAIT)
        loader.connect(path)
        host_pid = _peer_of_this_user(loader)
        if host_pid is None:
            log.note("The Wine loader at %s belongs to another user; running Wine here" % path)
            return None
        server = _server_connection(prefix)
        if server is None:
            log.note("No wineserver for %s; running Wine here" % prefix)
            return None
        wait_r, wait_w = os.pipe2(os.O_CLOEXEC)
        loader.sendall(_request(argv, env, cwd))
        fds = [0, stdout_fd, stderr_fd, server.fileno(), wait_w]
        loader.sendmsg([b"\0"], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("=5i", *fds))])
        loader.shutdown(socket.SHUT_WR)
        if not _wait_reply(loader, REPLY_WAIT):
            log.note("The Wine loader did not take the request; running Wine here")
            return None
        os.close(wait_w)
        wait_w = -1
        program = HostedProgram(host_pid, wait_r)
        wait_r = -1
        log.note("Running inside Program Host (process %d)" % host_pid)
        return program
    except OSError as e:
        log.note("The Wine loader at %s cannot be used (%s); running Wine here" % (path, e.strerror or e))
        return None
    finally:
        loader.close()
        if server is not None:
            server.close()
        for fd in (wait_r, wait_w):
            if fd >= 0:
                os.close(fd)
