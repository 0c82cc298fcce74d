"""The alternate Wine loader against a host process that runs it, with a stand-in for Wine's
library: the private socket, the request's checks (refused requests get no byte and leave the
loader listening), the claim (exactly one request gets the reply) and the hand-over (the
process takes the request's folder, environment and descriptors; the exit status reaches the
wait-child pipe)."""

import os
import pathlib
import select
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import time

import pytest

HOST = os.environ.get("TQ_LOADER_HOST")
FAKE_WINE = os.environ.get("TQ_FAKE_WINE")
REAL_LIBWINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-unix/libwine.so.1"
REQUEST = 0x52C17355
REPLY = 0x52C17356
# Waits allow for a machine busy with many tests at once.
WAIT = 120

pytestmark = pytest.mark.skipif(not HOST or not FAKE_WINE, reason="built by the test tree")


def wait_for(check, timeout=WAIT, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    return check()


class Host:
    """A loader host with its own product root, runtime folder and log."""

    def __init__(self, tmp_path, library=None, runtime=None):
        self.root = tmp_path / "root"
        (self.root / "lib/systemwine/x86_64-unix").mkdir(parents=True)
        (self.root / "bin").mkdir()
        os.symlink(library or FAKE_WINE, self.root / "lib/systemwine/x86_64-unix/ntdll.so")
        self.runtime = runtime or tmp_path / "runtime"
        if not runtime:
            self.runtime.mkdir(mode=0o700)
        self.log = tmp_path / "host.log"
        env = dict(os.environ, XDG_RUNTIME_DIR=str(self.runtime))
        env.pop("WINELOADER", None)
        self.proc = subprocess.Popen([HOST, str(self.root)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(self.log, "wb"), env=env)
        self.path = self.proc.stdout.readline().decode().strip()
        assert self.path.startswith(str(self.runtime)), self.log_text()

    def ask(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().decode().strip()

    def log_text(self):
        return self.log.read_text(errors="replace")

    def wait_log(self, text, count=1):
        assert wait_for(lambda: self.log_text().count(text) >= count), (text, self.log_text())

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture
def host(tmp_path):
    h = Host(tmp_path)
    yield h
    h.stop()


def buffer(data):
    return struct.pack("=Q", len(data)) + data


def request_bytes(cwd=b"", env=b"", args=b"\0", kind=REQUEST):
    return struct.pack("=I", kind) + buffer(cwd) + buffer(env) + buffer(args)


class Client:
    """One connection: the request's bytes, its descriptors, then the end of the stream."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # A blocking connect waits while the listening queue is full (a flood of connections).
        self.sock.connect(path)
        self.sock.settimeout(WAIT)
        self.pipes = []

    def send(self, data):
        self.sock.sendall(data)

    def send_fds(self, count, wait_child=True):
        """Standard input, output and error as pipes, the server socket as a socket pair, the
        wait-child pipe, and more up to count."""
        self.stdin_r, self.stdin_w = os.pipe()
        self.out_r, self.out_w = os.pipe()
        self.err_r, self.err_w = os.pipe()
        self.server_ours, self.server_theirs = socket.socketpair()
        self.wait_r, self.wait_w = os.pipe()
        fds = [self.stdin_r, self.out_w, self.err_w, self.server_theirs.fileno(), self.wait_w]
        while len(fds) < count:
            fds.append(os.dup(self.stdin_r))
        fds = fds[:count]
        self.sock.sendmsg([b"x"], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("=%di" % count, *fds))])
        for fd in (self.stdin_r, self.out_w, self.err_w, self.wait_w):
            os.close(fd)
        self.server_theirs.close()
        for fd in fds[5:]:
            os.close(fd)

    def finish(self):
        self.sock.shutdown(socket.SHUT_WR)

    def reply(self):
        """The reply word, or None when the connection closes without one."""
        data = b""
        while len(data) < 4:
            try:
                chunk = self.sock.recv(4 - len(data))
            except ConnectionResetError:  # closed with bytes of ours unread
                return None
            if not chunk:
                return None
            data += chunk
        return struct.unpack("=I", data)[0]

    def is_open_without_reply(self):
        self.sock.setblocking(False)
        try:
            self.sock.recv(1, socket.MSG_PEEK)
            return False
        except BlockingIOError:
            return True
        finally:
            self.sock.settimeout(WAIT)

    def read_until(self, fd, text):
        out = b""
        end = time.monotonic() + WAIT
        while text not in out and time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 1)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                out += chunk
        return out

    def read_all(self, fd):
        out = b""
        while True:
            ready, _, _ = select.select([fd], [], [], WAIT)
            if not ready:
                break
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            out += chunk
        return out

    def report(self):
        lines = self.read_all(self.out_r).decode().splitlines()
        return dict(line.split("=", 1) for line in lines if "=" in line)

    def close(self):
        self.sock.close()


def valid(client, args=b"\0", env=b"", cwd=b"", fds=5):
    client.send(request_bytes(cwd=cwd, env=env, args=args))
    client.send_fds(fds)
    client.finish()


def test_socket_lives_in_a_private_folder(host):
    folder = os.path.dirname(host.path)
    st = os.stat(folder)
    assert stat.S_IMODE(st.st_mode) == 0o700 and st.st_uid == os.getuid()
    assert stat.S_ISSOCK(os.stat(host.path).st_mode)
    assert os.path.dirname(folder) == str(host.runtime / "tamarack")


BAD_REQUESTS = [
    ("wrong type", lambda c: (c.send(request_bytes(kind=0x1234ABCD)), c.finish()),
     "unknown request type 0x1234abcd"),
    ("two strings as working folder", lambda c: (c.send(request_bytes(cwd=b"/tmp\0/var\0")), c.finish()),
     "working directory is not a single null-terminated string"),
    ("environment without its last NUL", lambda c: (c.send(request_bytes(env=b"A=1\0B=2")), c.finish()),
     "environment is not null-terminated"),
    ("no arguments", lambda c: (c.send(request_bytes(args=b"")), c.finish()), "args list is empty"),
    ("arguments without their last NUL", lambda c: (c.send(request_bytes(args=b"wine\0x")), c.finish()),
     "args is not null-terminated"),
    ("length of 2^32", lambda c: (c.send(struct.pack("=IQ", REQUEST, 1 << 32)), c.finish()),
     "failed to allocate buffer of length 4294967296"),
    ("length of 2^64-1", lambda c: (c.send(struct.pack("=I", REQUEST) + buffer(b"") + struct.pack("=Q", (1 << 64) - 1)),
                                    c.finish()),
     "failed to allocate buffer of length 18446744073709551615"),
    ("stream ending inside a buffer", lambda c: (c.send(struct.pack("=IQ", REQUEST, 100) + b"abc"), c.finish()),
     "reading buffer failed; errno 0"),
    ("three descriptors", lambda c: (c.send(request_bytes()), c.send_fds(3), c.finish()),
     "failed to receive file descriptors"),
    ("six descriptors", lambda c: (c.send(request_bytes()), c.send_fds(6), c.finish()),
     "failed to receive file descriptors"),
    ("no descriptors", lambda c: (c.send(request_bytes() + b"x"), c.finish()), "failed to receive file descriptors"),
    ("a byte after the descriptors", lambda c: (c.send(request_bytes()), c.send_fds(5), c.send(b"!"), c.finish()),
     "got extraneous data instead of EOF"),
]


def test_bad_requests_get_no_reply_and_the_loader_keeps_listening(host):
    refused = []
    for name, write, message in BAD_REQUESTS:
        client = Client(host.path)
        write(client)
        host.wait_log(message, count=sum(1 for _, _, m in BAD_REQUESTS[:len(refused) + 1] if m == message))
        assert client.is_open_without_reply(), name
        refused.append(client)
    assert host.ask("path") == host.path
    assert host.proc.poll() is None

    # A flood of connections that send nothing: each is held, and a valid request still claims.
    flood = [Client(host.path) for _ in range(150)]
    assert wait_for(lambda: int(host.ask("count")) >= len(refused) + len(flood))

    good = Client(host.path)
    valid(good, args=b"/usr/lib/wine/wine64\0prog.exe\0", env=b"TQ_TEST_VALUE=abc\0")
    assert good.reply() == REPLY
    report = good.report()
    assert report["argv1"] == "prog.exe"
    # Once claimed, the refused connections are closed unanswered.
    for client in refused:
        assert client.reply() is None
        client.close()
    for client in flood:
        client.close()
    assert not os.path.exists(host.path)
    assert host.proc.wait(WAIT) == 42


def test_the_hand_over_takes_the_requests_folder_environment_and_descriptors(host, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    env = (b"TQ_TEST_VALUE=a=b\0TQ_TEST_EMPTY=\0WINE_WAIT_CHILD_PIPE=99\0TQ_ALT_LOADER_SOCKET=/x\0"
           b"WINELOADER=/opt/wine/bin/wine64\0")
    client = Client(host.path)
    valid(client, args=b"\0C:\\prog.exe\0two words\0", env=env, cwd=str(work).encode() + b"\0")
    assert client.reply() == REPLY
    report = client.report()
    assert report["cwd"] == str(work)
    assert report["argc"] == "3" and report["argvnull"] == "1"
    # An empty first argument stands for Wine's loader, named by WINELOADER.
    assert report["argv0"] == "/opt/wine/bin/wine64"
    assert report["argv1"] == "C:\\prog.exe" and report["argv2"] == "two words"
    assert report["TQ_TEST_VALUE"] == "a=b" and report["TQ_TEST_EMPTY"] == ""
    assert report["TQ_ALT_LOADER_SOCKET"] == "(unset)"
    assert report["WINELOADERNOEXEC"] == "1"
    assert report["server"] == "socket cloexec=1"
    # The received pipe, never the request's own value.
    assert report["waitchild"] == "pipe cloexec=1"
    assert report["stdin"] == "pipe cloexec=0"
    assert b"fake wine writes to its standard error" in client.read_all(client.err_r)
    # The process's end reports the program's exit status on the wait-child pipe.
    status = client.read_all(client.wait_r)
    assert struct.unpack("=i", status) == (42,)
    assert host.proc.wait(WAIT) == 42
    assert not os.path.exists(host.path)


def test_four_descriptors_and_the_default_loader(host):
    client = Client(host.path)
    valid(client, args=b"\0", fds=4)
    assert client.reply() == REPLY
    report = client.report()
    assert report["waitchild"] == "unset"
    assert report["server"] == "socket cloexec=1"
    # Without WINELOADER: the product root's wineloader, which Wine's own processes use too.
    assert report["argv0"] == str(host.root / "bin/wineloader")
    assert report["WINELOADER"] == report["argv0"]
    assert host.proc.wait(WAIT) == 42


def test_one_claim_only(host):
    first, second = Client(host.path), Client(host.path)
    # Both complete before either is answered; exactly one gets the reply.
    first.send(request_bytes(args=b"\0one\0"))
    second.send(request_bytes(args=b"\0two\0"))
    first.send_fds(5)
    second.send_fds(5)
    first.finish()
    second.finish()
    replies = [first.reply(), second.reply()]
    assert sorted(replies, key=str) == sorted([REPLY, None], key=str)
    winner = first if replies[0] == REPLY else second
    assert winner.report()["argv1"] == ("one" if winner is first else "two")
    # A request after the claim finds no socket.
    with pytest.raises(OSError):
        Client(host.path)
    assert host.proc.wait(WAIT) == 42


def test_a_returning_entry_point_is_reported_on_the_requests_standard_error(host):
    client = Client(host.path)
    valid(client, args=b"\0return\0")
    assert client.reply() == REPLY
    text = b"WineLoaderClientConnection::handleConnection: __wine_main failed: it returned"
    assert text in client.read_until(client.err_r, text)
    # Claimed: the loader takes no other request, and the process goes on.
    assert not os.path.exists(host.path)
    assert host.proc.poll() is None
    host.proc.kill()
    host.proc.wait()


def test_a_library_without_the_entry_point_is_refused_unanswered(tmp_path):
    if not os.path.exists(REAL_LIBWINE):
        pytest.skip("Wine's libwine is not installed")
    h = Host(tmp_path, library=REAL_LIBWINE)
    try:
        client = Client(h.path)
        valid(client)
        h.wait_log("Failed to find symbol '__wine_main' in %s" % (h.root / "lib/systemwine/x86_64-unix/ntdll.so"))
        assert client.is_open_without_reply()
        assert h.ask("path") == h.path
    finally:
        h.stop()


def test_a_process_of_another_user_is_refused(tmp_path):
    if os.getuid() != 0:
        pytest.skip("needs root to act as another user")
    runtime = tempfile.mkdtemp(prefix="tq-wineloader-")
    host = Host(tmp_path, runtime=pathlib.Path(runtime))
    try:
        refused_for_another_user(host)
    finally:
        host.stop()
        shutil.rmtree(runtime, ignore_errors=True)


def refused_for_another_user(host):
    # The folder is private; a process of another user that reaches the socket anyway (here the
    # test opens the folder and the socket to everyone) is closed unread.
    os.chmod(os.path.dirname(host.path), 0o711)
    os.chmod(host.runtime, 0o711)
    os.chmod(host.runtime / "tamarack", 0o711)
    os.chmod(host.path, 0o777)

    def as_nobody():
        os.setgid(65534)
        os.setuid(65534)

    script = ("import socket,struct,sys\n"
              "s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
              "try:\n"
              "    s.sendall(struct.pack('=I', %d))\n"
              "    print('reply' if s.recv(4) else 'closed')\n"
              "except (ConnectionResetError, BrokenPipeError):\n"
              "    print('closed')\n" % REQUEST)
    out = subprocess.run(["python3", "-c", script, host.path], preexec_fn=as_nobody, capture_output=True,
                         text=True, timeout=WAIT, cwd="/")
    assert out.stdout.strip() == "closed", out.stderr
    host.wait_log("refusing a connection from another user's process")
    assert host.ask("path") == host.path
    assert host.proc.poll() is None
