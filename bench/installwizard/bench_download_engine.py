# The engine's classes, as the application's main engine script defines them, and a way to make
# the engine's installer download step on its own for the download benchmark.
from tqengine.api import (AppDetector, BottleManagement, BottleQuery, BottleWrapper,  # noqa: F401
                          CDDetector, Engine, InstallTask, Q9Profiles, TamarackConfig, TQMenu,
                          TQSetup, TQUtils)
from tqengine.install import steps
from tqengine.install.records import Record


class _Run(object):
    def log(self, line):
        pass

    def step_done(self, step):
        pass


class BenchDownload(object):
    @classmethod
    def stepForURL_sha256_(cls, url, sha256):
        """The download step of an install whose installer is at `url`."""
        return steps.DownloadStep(_Run(), Record(url=str(url), sha256=str(sha256), file="big.bin"), "Bench")
