"""Quitting: a quit while the X server starts is answered once it has started; a quit while the
base X client runs asks "Quit X server?"; the base client's exit ends the application."""
import os
import signal
import time

from conftest import full_screen_tamarack, host_env, root_window
from tamarack_harness import Tamarack, free_display, lock_owner, wait_for, x_answers

KEEPS_RUNNING = 'touch "$HOME/client-started"\nexec sleep 600\n'


def a_thread_sleeps(pid):
    """Whether a thread of the process sleeps (the server thread waiting to take its display,
    which it does holding the server lock)."""
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
                number = f.read().split()[0]
        except (OSError, IndexError):
            continue
        if number in ("35", "230"):     # nanosleep, clock_nanosleep
            return True
    return False


def blocks_sigterm(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("SigBlk:"):
                return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)) != 0
    return False


def test_quit_while_starting_is_answered_once_started(host):
    n = free_display()
    # Our own temporary lock file keeps the server busy taking its display for some seconds
    # (it retries, then removes the file and goes on).
    tmp = "/tmp/.tTamarack%d-lock" % n
    fd = os.open(tmp, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
    os.close(fd)
    t = Tamarack(args=["-nostartx", ":%d" % n], env=host_env(host))
    try:
        t.start()
        pid = t.proc.pid
        # The server is starting (its thread waits for the display) and termination signals
        # wait for the application.
        assert wait_for(lambda: blocks_sigterm(pid) and a_thread_sleeps(pid), 30), t.log()
        assert lock_owner(n) is None
        t.proc.send_signal(signal.SIGTERM)
        # The quit waits for the server ...
        time.sleep(1.0)
        assert t.proc.poll() is None, t.log()
        # ... which takes its display, reports that it has started, and is then quit.
        assert wait_for(lambda: lock_owner(n) == pid or t.proc.poll() is not None, 60), t.log()
        assert t.proc.poll() is None or lock_owner(n) == pid, "ended before the server started:\n" + t.log()
        t.proc.wait(60)
        assert t.proc.returncode == 0, t.log()
        assert not os.path.exists("/tmp/.Tamarack%d-lock" % n)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
        t.__exit__(None, None, None)


def alert(host):
    """The alert's window, once it shows."""
    return wait_for(host.dialog, 30)


def test_quit_with_a_running_client_asks_and_cancel_keeps_everything(host):
    t = full_screen_tamarack(host, xinitrc=KEEPS_RUNNING)
    with t:
        t.wait_display()
        assert wait_for(lambda: os.path.exists(os.path.join(t.home, "client-started")), 30), t.log()
        root_window(host)
        host.xdotool("key", "super+q")
        box = alert(host)
        assert box, host.windows()
        host.focus(box)
        host.xdotool("key", "Escape")
        assert wait_for(lambda: host.dialog() is None, 30)
        time.sleep(0.5)
        assert t.proc.poll() is None, t.log()
        assert x_answers(t.display)
        # The base client still runs.
        assert [p for p in os.listdir("/proc") if p.isdigit() and _is_child_sleep(int(p), t.home)]


def test_quit_with_a_running_client_asks_and_quit_ends_it(host):
    t = full_screen_tamarack(host, xinitrc=KEEPS_RUNNING)
    with t:
        t.wait_display()
        assert wait_for(lambda: os.path.exists(os.path.join(t.home, "client-started")), 30), t.log()
        client = [p for p in os.listdir("/proc") if p.isdigit() and _is_child_sleep(int(p), t.home)]
        root_window(host)
        host.xdotool("key", "super+q")
        box = alert(host)
        assert box, host.windows()
        host.focus(box)
        host.xdotool("key", "Return")
        t.proc.wait(60)
        assert t.proc.returncode == 0, t.log()
        # The client was ended with the application.
        assert wait_for(lambda: not [p for p in client if os.path.exists("/proc/" + p)], 30)


def _is_child_sleep(pid, home):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            cmd = f.read().split(b"\0")
        with open("/proc/%d/environ" % pid, "rb") as f:
            env = f.read().split(b"\0")
    except OSError:
        return False
    return cmd[:2] == [b"sleep", b"600"] and ("HOME=" + home).encode() in env


def test_base_client_exit_ends_the_application(host):
    n = free_display()
    t = Tamarack(args=[":%d" % n], env=host_env(host))
    with open(os.path.join(t.home, ".xinitrc"), "w") as f:
        f.write('touch "$HOME/client-started"\n'
                'while [ ! -e "$HOME/stop" ]; do sleep 0.1; done\n')
    with t:
        t.wait_display()
        assert wait_for(lambda: os.path.exists(os.path.join(t.home, "client-started")), 30), t.log()
        time.sleep(0.5)
        assert t.proc.poll() is None
        open(os.path.join(t.home, "stop"), "w").close()
        t.proc.wait(60)
        assert t.proc.returncode == 0, t.log()
        assert lock_owner(n) is None


def test_termination_signal_while_asking_quits(host):
    t = full_screen_tamarack(host, xinitrc=KEEPS_RUNNING)
    with t:
        t.wait_display()
        assert wait_for(lambda: os.path.exists(os.path.join(t.home, "client-started")), 30), t.log()
        root_window(host)
        host.xdotool("key", "super+q")
        assert alert(host), host.windows()
        # A quit that must not ask does not wait for the user's answer.
        t.proc.send_signal(signal.SIGTERM)
        t.proc.wait(60)
        assert t.proc.returncode == 0, t.log()
