# The product's engine script, then what the install model's tests need beside it: the catalog
# shipped for the test (TQ_TEST_PROFILES in place of the bundle's profiles), and a record of
# every notice and delegate call as the engine hands it to the application, taken under the
# same lock as the hand-over so that its order is the order the application was given them.
import os
import threading

exec(compile(open(os.environ["TQ_ENGINE_SCRIPT"]).read(), os.environ["TQ_ENGINE_SCRIPT"], "exec"))

from tqengine import observers  # noqa: E402
from tqengine.install import profiles as _profiles  # noqa: E402

_profiles.bundle_profile_dirs = lambda: [os.environ["TQ_TEST_PROFILES"]]
_profiles.reload()


class TestHooks(object):
    _lock = threading.Lock()
    _log = []

    @classmethod
    def record(cls):
        """Wraps the application's sinks (installed after the scripts ran)."""
        change_sink, delegate_sink = observers.sink, observers.delegate_sink

        def on_change(obj, key, old, new, prior, kind, indexes):
            with cls._lock:
                if not prior:
                    owner = "task." if type(obj).__name__ == "InstallTask" else ""
                    cls._log.append(["=" + owner + key,
                                     threading.current_thread() is threading.main_thread()])
                change_sink(obj, key, old, new, prior, kind, indexes)

        def on_call(delegate, selector, args):
            with cls._lock:
                cls._log.append([selector, threading.current_thread() is threading.main_thread()])
                delegate_sink(delegate, selector, args)

        observers.sink, observers.delegate_sink = on_change, on_call

    @classmethod
    def log(cls):
        with cls._lock:
            return [list(e) for e in cls._log]

    @classmethod
    def wait_(cls, task):
        task.wait()
