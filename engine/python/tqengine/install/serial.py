"""A serial queue of work on one thread of its own: the install task's categorising, analysing
and callbacks run there in the order they were asked for. The thread ends after a while
without work and starts again with the next job, so idle tasks hold no thread."""

import queue
import threading

import tqutils


class SerialQueue(object):
    def __init__(self, name):
        self._name = name
        self._queue = queue.Queue()
        self._thread = None
        self._lock = threading.Lock()

    IDLE_SECONDS = 20

    def post(self, fn, *args):
        with self._lock:
            self._queue.put((fn, args))
            if self._thread is None:
                self._thread = threading.Thread(target=self._run, name=self._name, daemon=True)
                self._thread.start()

    def _run(self):
        while True:
            try:
                fn, args = self._queue.get(timeout=self.IDLE_SECONDS)
            except queue.Empty:
                with self._lock:
                    if self._queue.empty():
                        self._thread = None
                        return
                continue
            try:
                fn(*args)
            except Exception as e:  # one failed job must not stop the ones after it
                tqutils.log_error("%s: %s: %r" % (self._name, getattr(fn, "__name__", fn), e))
            finally:
                self._queue.task_done()

    def wait(self):
        """Blocks until everything posted so far has run (for tools and tests)."""
        self._queue.join()
