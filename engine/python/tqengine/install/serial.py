"""A serial queue of work on one thread of its own: the install task's categorising, analysing
and callbacks run there in the order they were asked for."""

import queue
import threading

import tqutils


class SerialQueue(object):
    def __init__(self, name):
        self._name = name
        self._queue = queue.Queue()
        self._thread = None
        self._lock = threading.Lock()

    def post(self, fn, *args):
        with self._lock:
            if self._thread is None:
                self._thread = threading.Thread(target=self._run, name=self._name, daemon=True)
                self._thread.start()
        self._queue.put((fn, args))

    def _run(self):
        while True:
            fn, args = self._queue.get()
            try:
                fn(*args)
            except Exception as e:  # one failed job must not stop the ones after it
                tqutils.log_error("%s: %s: %r" % (self._name, getattr(fn, "__name__", fn), e))
            finally:
                self._queue.task_done()

    def wait(self):
        """Blocks until everything posted so far has run (for tools and tests)."""
        self._queue.join()
