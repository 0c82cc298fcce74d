"""A stand-in install task for the install configuration's tests: attributes kept as given,
every operation recorded, and callbacks and key notices sent from threads of its own in an
order the test chooses. `Control` is how the tests steer it."""

import threading

from tqengine import observers


class State(object):
    calls = []
    tasks = []


class Profile(object):
    def __init__(self, appid, name):
        self.appid = appid
        self.name = name


class ProfilesSet(object):
    def __init__(self, profiles):
        self.contentsDict = dict((p.appid, p) for p in profiles)


PROFILES = [Profile("com.example.app", "My App"), Profile("com.pelbrook.unknown", "Unknown")]


class InstallTask(object):
    @classmethod
    def initWithDelegate_showUntestedApps_(cls, delegate, show):
        task = cls()
        task.delegate = delegate
        task.show_untested_apps = show
        State.calls.append(("init", delegate is None, show))
        State.tasks.append(task)
        return task

    def __init__(self):
        self.bottlename = None
        self.newBottleName = None
        self.newBottleNameRequested = False
        self.virtual = False
        self.profile = None
        self.creating = False
        self.profiles = ProfilesSet(PROFILES)

    def __getattr__(self, name):
        # Any other operation is recorded and answers None.
        if name.startswith("_"):
            raise AttributeError(name)

        def op(*args):
            State.calls.append((name,) + args)
        return op

    def setDelegate_(self, delegate):
        State.calls.append(("setDelegate_", delegate is None))
        self.delegate = delegate

    def setProfile_forUser_(self, profile, for_user):
        State.calls.append(("setProfile_forUser_", profile.appid if profile else None, for_user))
        self.profile = profile

    def GetCreateNewBottle(self):
        return self.creating

    def canInstall(self):
        return self.bottlename is not None

    # The script: each step is [thread, what, arg]; thread names which of two threads sends it
    # ("a" or "b", each step waiting for the one before), what is a selector or "=key".
    def play_(self, script):
        order = threading.Condition()
        turn = [0]

        def run(name):
            for i, (thread, what, arg) in enumerate(script):
                if thread != name:
                    continue
                with order:
                    order.wait_for(lambda: turn[0] == i)
                if what.startswith("="):
                    observers.will_change(self, what[1:])
                    observers.did_change(self, what[1:], None, arg)
                elif arg is None:
                    observers.call_delegate(self.delegate, what)
                else:
                    observers.call_delegate(self.delegate, what, arg)
                with order:
                    turn[0] += 1
                    order.notify_all()

        threads = [threading.Thread(target=run, args=(n,)) for n in ("a", "b")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()


class Engine(object):
    @classmethod
    def initWithInstallTask_logFile_channels_(cls, task, log, channels):
        State.calls.append(("initWithInstallTask_logFile_channels_", log, channels))
        return cls()


class TQSetup(object):
    @classmethod
    def dependencyReason_(cls, name):
        return {"MAIN": 1, "STEAM": 2, "OVERRIDE": 3, "DEPENDENCY": 4}[name]

    @classmethod
    def dependencyOverride_(cls, name):
        return {"EXCLUDE": 1, "INCLUDE": 2}[name]


class TQUtils(object):
    @classmethod
    def sanitizedBottleName_(cls, name):
        return name.replace("/", "_").replace(":", "_")


class BottleWrapper(object):
    def __init__(self, name):
        self.name = name

    @classmethod
    def initWithName_(cls, name):
        return cls(name)


class Control(object):
    @classmethod
    def calls(cls):
        return [list(c) for c in State.calls]

    @classmethod
    def reset(cls):
        State.calls = []

    @classmethod
    def profile_(cls, appid):
        for p in PROFILES:
            if p.appid == appid:
                return p
        return None

    @classmethod
    def bottle_(cls, name):
        return BottleWrapper(name)


for _name in ("BottleQuery", "BottleManagement", "TamarackConfig", "AppDetector", "CDDetector",
              "Q9Profiles", "TQMenu"):
    globals()[_name] = type(_name, (object,), {})


class _Core(object):
    def __init__(self, name):
        self.name = name
        self.state = type("State", (object,), {})()
        self.state.install_source = None


class DownloadStep(object):
    """An engine download subtask that takes the server's suggested name as it comes (so that
    the application alone keeps the file in the folder) and tests the checksum of what it is
    given, removing a file that does not match, as the engine does."""

    def __init__(self, url, folder, sha256):
        self.url = url
        self.installers_dir = folder
        self.sha256 = sha256
        self.label = "Downloading Main App"
        self.aiecore = _Core("Main App")
        self.file = None
        self.error = None
        self.cancelled = False
        self.suggested = []
        self.given = []
        self.max_size = 0  # the most an installer may have; 0: no limit

    @property
    def needs_download(self):
        return self.aiecore.state.install_source is None and self.file is None

    def getSuggestedFilename_(self, suggested):
        self.suggested.append(suggested)
        return suggested

    def setInstallerFile_(self, path):
        import hashlib
        import os
        self.given.append(path)
        with open(path, "rb") as f:
            actual = hashlib.sha256(f.read()).hexdigest()
        if actual != self.sha256:
            self.error = "The installer %s does not match its checksum." % os.path.basename(path)
            os.unlink(path)
            return
        self.file = path

    def cancel(self):
        self.cancelled = True

    def done(self):
        State.calls.append(("done",))

    def __str__(self):
        return "<DownloadStep %s>" % self.url


def _download(cls, url, folder, sha256):
    return DownloadStep(url, folder, sha256)


Control.download_folder_sha256_ = classmethod(_download)
