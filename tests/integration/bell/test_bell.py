"""The bell end to end: with the system beep turned off, an X client's bell plays a tone through
the desktop's sound server (a private PulseAudio with a null sink, recorded from its monitor);
without a sound server the bell falls back to the host's beep and says so once."""
import array
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from tamarack_harness import Tamarack, free_display, wait_for  # noqa: E402


def store_prefs(t, values):
    path = os.path.join(t.home, ".config", "Tamarack", "com.pelbrook.Tamarack.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(values, f)


def ring(display, times=1):
    for _ in range(times):
        subprocess.run(["xkbbell", "-display", display, "100"], check=True, timeout=10)


class SoundServer:
    """A private PulseAudio whose only sink, "bells", plays into nothing but can be listened to
    through its monitor; it can be stopped and started again on the same socket."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tq-pulse-")
        self.socket = os.path.join(self.folder.name, "native")
        self.env = dict(os.environ, HOME=self.folder.name, XDG_RUNTIME_DIR=self.folder.name,
                        XDG_CONFIG_HOME=self.folder.name, PULSE_SERVER="unix:" + self.socket)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "--use-pid-file=no", "-L", "module-null-sink sink_name=bells",
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True)
                        .returncode == 0, 20), "PulseAudio did not start"

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(20)

    def loudest(self, action, seconds=1.5):
        """The loudest sample the sink plays while action runs and for seconds after; action runs
        once the recording has begun."""
        # A short latency: what the sink played reaches the recording before the recorder ends.
        recorder = subprocess.Popen(["parec", "--latency-msec=20", "-d", "bells.monitor",
                                     "--format=s16le", "--rate=44100", "--channels=1", "--raw"],
                                    env=self.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        recorded = bytearray()

        def read():
            while True:
                chunk = recorder.stdout.read1(4096)
                if not chunk:
                    return
                recorded.extend(chunk)
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            assert wait_for(lambda: len(recorded) > 0, 20), "the recording did not begin"
            action()
            time.sleep(seconds)
        finally:
            recorder.terminate()
            recorder.wait(10)
            reader.join(10)
        samples = array.array("h", bytes(recorded[:len(recorded) // 2 * 2]))
        return max((abs(s) for s in samples), default=0)


@pytest.fixture
def sound_server():
    if not shutil.which("pulseaudio") or not shutil.which("parec"):
        pytest.skip("PulseAudio is not installed")
    server = SoundServer()
    server.start()
    yield server
    server.stop()
    server.folder.cleanup()


def test_the_bell_sounds_through_the_sound_server(sound_server):
    t = Tamarack(env={"PULSE_SERVER": sound_server.env["PULSE_SERVER"]})
    store_prefs(t, {"UseSystemBeep": False})
    with t:
        display = t.wait_display()
        assert sound_server.loudest(lambda: ring(display)) > 8000

        # A sound server that goes away and comes back plays the bells after its return.
        sound_server.stop()
        ring(display, 2)
        time.sleep(0.5)
        sound_server.start()
        assert sound_server.loudest(lambda: ring(display)) > 8000, t.log()
        log = t.log()
    assert "the bell uses the system beep" not in log, log


def test_without_a_sound_server_the_bell_is_the_system_beep(tmp_path):
    t = Tamarack(env={"PULSE_SERVER": "unix:" + str(tmp_path / "nobody-listens")})
    store_prefs(t, {"UseSystemBeep": False})
    with t:
        display = t.wait_display()
        ring(display, 3)
        assert wait_for(lambda: "the bell uses the system beep" in t.log(), 10), t.log()
        time.sleep(0.5)
        log = t.log()
    assert "No audio output devices available." in log, log
    assert log.count("the bell uses the system beep") == 1, log
