"""The subtasks of an install: make the new bottle, download an installer, run an installer in
the bottle, finish. Each offers what the install run asks of a subtask (`main`, `done`,
`canCancel`, `cancel`, `createsBottle`, "label", "needs_download", "size", "downloaded",
"error"); `main` runs on a worker thread and answers whether the step succeeded."""

import os
import subprocess
import threading

import tqutils
from .. import bottles, desktopdata
from . import downloads, media
from .records import Record

WAITING, SCHEDULED, DONE = "waiting", "scheduled", "done"


class Step(object):
    label = None
    needs_download = False

    def __init__(self, engine, after=()):
        self._engine = engine
        self.after = list(after)
        self.state = WAITING
        self.succeeded = False
        self.error = ""
        self._cancelled = threading.Event()

    def __repr__(self):
        return "<%s %s>" % (type(self).__name__, self.label or "")

    def __str__(self):
        return self.label or type(self).__name__

    @property
    def size(self):
        raise AttributeError("size")

    @property
    def downloaded(self):
        raise AttributeError("downloaded")

    def main(self):
        if self._cancelled.is_set():
            return False
        self._engine.log("Step: %s" % self)
        try:
            ok = bool(self.run())
        except Exception as e:  # a step's failure is reported, never raised into the run
            self.error = str(e)
            ok = False
        self.succeeded = ok
        if ok:
            self._engine.log("Step done: %s" % self)
        else:
            self._engine.log("Step failed: %s: %s" % (self, self.error or "unknown error"))
        return ok

    def run(self):
        return True

    def done(self):
        self._engine.step_done(self)

    def canCancel(self):
        return True

    def cancel(self):
        self._cancelled.set()

    def createsBottle(self):
        return False


class CreateBottleStep(Step):
    def __init__(self, engine, name, template):
        Step.__init__(self, engine)
        self.bottle_name = name
        self.template = template
        self.label = "Creating the bottle \u201c%s\u201d" % name

    def createsBottle(self):
        return True

    def canCancel(self):
        return False

    def run(self):
        ok, error = bottles.result_of(bottles.create, self.bottle_name, self.template)
        if not ok:
            self.error = error
        return ok


class _Core(Record):
    """What the application reads and writes of a download through "aiecore": the application's
    "name", and "state.install_source", an installer file the user picked instead."""


class DownloadStep(Step):
    def __init__(self, engine, installer, app_name):
        Step.__init__(self, engine)
        self.installer = installer
        self.url = installer.url
        self.installers_dir = downloads.installers_dir()
        try:
            tqutils.makedirs(self.installers_dir, 0o700)
        except OSError as e:
            engine.log("Error: cannot make the installer folder %s: %s" % (self.installers_dir, e))
        self.aiecore = _Core(name=app_name, state=Record(install_source=None))
        self.label = "Downloading %s" % app_name
        self._file = None
        self._size = 0
        self._downloaded = 0

    @property
    def needs_download(self):
        return self.picked_file() is None and self._file is None

    @property
    def size(self):
        return self._size

    @property
    def downloaded(self):
        return self._downloaded

    @property
    def max_size(self):
        """The most an installer may have, in bytes (the application's downloads keep to it)."""
        return downloads.MAX_INSTALLER_BYTES

    def picked_file(self):
        picked = self.aiecore.state.install_source
        return str(picked) if picked else None

    def installer_file(self):
        """(path, checksum to test or None): a file the user picked is used as it is."""
        picked = self.picked_file()
        if picked is not None:
            return picked, None
        return self._file, self.installer.sha256

    def getSuggestedFilename_(self, suggested):
        return downloads.safe_file_name(suggested, self.installer.file or "installer")

    def setInstallerFile_(self, path):
        """The application downloaded the installer to `path`; its checksum is tested now and
        again before it runs. A file that does not match is removed."""
        path = str(path)
        try:
            downloads.verify(path, self.installer.sha256)
        except downloads.DownloadError as e:
            self.error = str(e)
            self._engine.log("Error: %s" % e)
            if os.path.realpath(path).startswith(os.path.realpath(self.installers_dir) + "/"):
                try:
                    os.unlink(path)
                except OSError:
                    pass
            self._file = None
            return
        self._file = path

    def run(self):
        if not self.needs_download:
            return True
        def progress(done, total):
            if total is not None:
                self._size = total
            self._downloaded = done
        path = downloads.fetch(self.url, self.installers_dir, self.installer.file, progress,
                               self._cancelled.is_set)
        self.setInstallerFile_(path)
        return self._file is not None


class InstallStep(Step):
    """Runs one installer in the bottle through the product's `wine` tool and records the
    application as installed."""

    def __init__(self, engine, appid, name, installer, download=None, after=()):
        Step.__init__(self, engine, after)
        self.appid = appid
        self.app_name = name
        self.installer = installer
        self.download = download
        self.label = "Installing %s" % name
        self._proc = None

    def _file(self):
        kind = self.installer.get("kind")
        if kind == "source":
            path, args = media.installer_in(self.installer.source, self._engine.profile)
            if path is None:
                raise RuntimeError("No installer was found in %s." % self.installer.source)
            return path, args
        if self.download is None:
            raise RuntimeError("There is no installer for %s." % self.app_name)
        path, checksum = self.download.installer_file()
        if path is None:
            raise RuntimeError(self.download.error
                               or "The installer of %s was not downloaded." % self.app_name)
        if checksum is not None:
            downloads.verify(path, checksum)
            self._engine.log("Checksum verified: %s" % os.path.basename(path))
        else:
            self._engine.log("Using the installer file chosen by the user: %s" % path)
        return path, []

    def run(self):
        kind = self.installer.get("kind")
        if kind == "virtual":
            self._engine.record_installed(self.appid, self.app_name)
            return True
        if kind == "steam":
            return self._wine(["start", "/unix", "steam://install/%s" % self.installer.steam_id])
        path, extra = self._file()
        args = list(self.installer.get("arguments") or []) + list(extra)
        if path.lower().endswith((".msi", ".msp")):
            argv = ["msiexec", "/i" if path.lower().endswith(".msi") else "/p", path] + args
        else:
            argv = [path] + args
        if not self._wine(argv, cwd=os.path.dirname(path)):
            return False
        self._engine.record_installed(self.appid, self.app_name)
        return True

    def _wine(self, argv, cwd=None):
        command = [tqutils.tool_path("wine"), "--bottle", self._engine.bottle_name,
                   "--wait-children"]
        if self._engine.logfile:
            command += ["--tq-log", self._engine.logfile]
        if self._engine.channels:
            command += ["--debugmsg", self._engine.channels]
        command += ["--"] + argv
        self._engine.log("Running: %s" % " ".join(argv))
        try:
            self._proc = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                          cwd=cwd if cwd and os.path.isdir(cwd) else None)
            _, err = self._proc.communicate()
        except OSError as e:
            self.error = "Cannot run the installer: %s" % (e.strerror or e)
            return False
        status = self._proc.returncode
        self._engine.log("Installer exit status %d" % status)
        if status != 0:
            text = err.decode("utf-8", "replace").strip().splitlines()
            self.error = "The installer of %s ended with status %d.%s" % (
                self.app_name, status, (" " + text[-1]) if text else "")
            return False
        return True

    def cancel(self):
        Step.cancel(self)
        proc = self._proc
        if proc is not None and proc.poll() is None:
            proc.terminate()


class FinishStep(Step):
    label = None

    def canCancel(self):
        return False

    def run(self):
        bottle = bottles.find(self._engine.bottle_name)
        if bottle is not None:
            try:
                desktopdata.update_bottle(bottle)
            except Exception as e:  # the menus follow at the next refresh
                self._engine.log("Could not refresh the menus: %s" % e)
        self._engine.log("Install finished")
        return True
