"""`Engine`: the steps of one install, made from an analysed install task, and the order they
may run in: [make the new bottle] -> [download each installer needed] -> install the
dependencies, each after those it needs -> install the application -> finish. Downloads may run
beside each other and beside the bottle's creation; installers run one at a time. The install
log names every step."""

import datetime
import os
import threading

import tqutils
from .. import bottles
from . import analysis, steps


class Engine(object):
    @classmethod
    def initWithInstallTask_logFile_channels_(cls, task, logfile, channels):
        return cls(task, logfile, channels)

    def __init__(self, task, logfile=None, channels=None):
        self._lock = threading.RLock()
        self.logfile = str(logfile) if logfile else None
        self.channels = str(channels) if channels else None
        self.task = task
        with task._lock:
            self.profile = task.profile
            self.bottle_name = task.bottlename
            creating = task.GetCreateNewBottle()
            template = task.GetNewBottleTemplate()
            target = task.target_bottle
            result = target.analysis if target is not None else None
            if result is None and self.profile is not None and target is not None:
                result = analysis.analyze(task.profiles.contentsDict, self.profile,
                                          set(target.installed), dict(task.dependency_overrides),
                                          task.installerLocale, task._main_installer(),
                                          task.installWithSteam)
        self._open_log()
        self._steps = []
        if self.profile is None or not self.bottle_name or result is None:
            self.log("Error: nothing to install (no application, bottle or analysis)")
            return
        self.log("Installing %s (%s) into the bottle \u201c%s\u201d"
                 % (self.profile.name, self.profile.appid, self.bottle_name))
        for appid in result.missing:
            self.log("Error: no installer is known for %s" % appid)
        create = None
        if creating:
            create = steps.CreateBottleStep(self, self.bottle_name, template)
            self._steps.append(create)
        contents = task.profiles.contentsDict
        previous = create
        for appid in result.order:
            inst = result.installers[appid]
            prof = self.profile if appid == self.profile.appid else contents.get(appid)
            name = prof.name if prof is not None else appid
            download = None
            if inst.get("kind") is None:
                download = steps.DownloadStep(self, inst, name)
                self._steps.append(download)
            after = [s for s in (previous, download) if s is not None]
            install = steps.InstallStep(self, appid, name, inst, download, after)
            self._steps.append(install)
            previous = install
        finish = steps.FinishStep(self, [s for s in self._steps])
        self._steps.append(finish)

    # Log ---------------------------------------------------------------------------------------

    def _open_log(self):
        if not self.logfile:
            return
        try:
            tqutils.makedirs(os.path.dirname(self.logfile) or ".", 0o700)
            with open(self.logfile, "a", encoding="utf-8"):
                pass
        except OSError as e:
            tqutils.log_error("Cannot write the install log %s: %s" % (self.logfile, e))
            self.logfile = None

    def log(self, line):
        tqutils.log(line)
        if not self.logfile:
            return
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")
        try:
            with self._lock, open(self.logfile, "a", encoding="utf-8") as f:
                f.write("[%s] %s\n" % (stamp, line))
        except OSError as e:
            tqutils.log_error("Cannot write the install log %s: %s" % (self.logfile, e))

    # The run -----------------------------------------------------------------------------------

    def sortedTasks(self):
        return list(self._steps)

    def sortedRunnable(self):
        with self._lock:
            return [s for s in self._steps if s.state == steps.WAITING
                    and all(d.state == steps.DONE for d in s.after)]

    def schedule_(self, step):
        with self._lock:
            if step not in self._steps or step.state != steps.WAITING:
                return False
            if not all(d.state == steps.DONE for d in step.after):
                return False
            step.state = steps.SCHEDULED
            return True

    def step_done(self, step):
        with self._lock:
            if step.state != steps.DONE:
                step.state = steps.DONE
                if not step.succeeded:
                    self.log("Step settled without success: %s" % step)

    def allDone(self):
        with self._lock:
            return all(s.state == steps.DONE for s in self._steps)

    def run_all(self):
        """Runs every step here, one after the other (the command-line and test way; the
        application drives the steps itself). Answers whether all succeeded."""
        ok = True
        while not self.allDone():
            runnable = self.sortedRunnable()
            if not runnable:
                break
            for step in runnable:
                if self.schedule_(step):
                    ok = step.main() and ok
                    step.done()
        return ok

    # Results -----------------------------------------------------------------------------------

    def record_installed(self, appid, name):
        """Notes the application in the bottle's list of installed packages."""
        with self._lock:
            bottle = bottles.find(self.bottle_name)
            if bottle is None:
                raise RuntimeError("The bottle \u201c%s\u201d is gone." % self.bottle_name)
            meta = dict(bottle.meta)
            packages = dict(meta.get("installed_packages") or {})
            packages[appid] = {"name": name,
                               "installed": datetime.datetime.now().isoformat(timespec="seconds")}
            meta["installed_packages"] = packages
            bottles.write_metadata(bottle.prefix, meta)
            self.log("Recorded %s as installed" % appid)
