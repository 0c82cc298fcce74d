"""A stand-in engine for the bottle collection's tests: bottles in memory, every call recorded
with the thread it came on, loads that can be slowed down, and quits that can fail or wait until
the test releases them. `Control` is how the tests steer it."""

import threading
import time


class State(object):
    lock = threading.Lock()
    bottles = {}
    default = None
    log = []
    active = 0
    max_active = 0
    load_delay = 0.0
    gates = {}
    report = ""
    report_raises = False
    delete_answer = [True, ""]
    templates = ["win7", "winxp", "win10"]
    change_answer = [True, ""]
    changes = []
    asked = {}


def _where():
    return "main" if threading.current_thread() is threading.main_thread() else "worker"


def _record(event, name):
    with State.lock:
        State.log.append("%s %s %s" % (event, name, _where()))


class Control(object):
    @classmethod
    def reset_(cls, spec):
        """spec: {name: {"managed": bool, "up_to_date": bool, "quit": "ok"|"fail"|"wait"}}"""
        with State.lock:
            State.bottles = {}
            for name, options in spec.items():
                State.bottles[name] = dict({"managed": False, "up_to_date": True, "quit": "ok"},
                                           **options)
            State.default = None
            State.log = []
            State.active = 0
            State.max_active = 0
            State.load_delay = 0.0
            State.gates = {name: threading.Event() for name in spec}
            State.report = ""
            State.report_raises = False
            State.delete_answer = [True, ""]
            State.templates = ["win7", "winxp", "win10"]
            State.change_answer = [True, ""]
            State.changes = []
            State.asked = {}

    @classmethod
    def setTemplates_(cls, ids):
        State.templates = list(ids)

    @classmethod
    def setChangeAnswer_(cls, answer):
        """What the next creations, copies and restores answer; a success adds the bottle."""
        State.change_answer = list(answer)

    @classmethod
    def addBottle_managed_(cls, name, managed):
        with State.lock:
            State.bottles[name] = {"managed": bool(managed), "up_to_date": True, "quit": "ok"}
            State.gates[name] = threading.Event()

    @classmethod
    def changes(cls):
        with State.lock:
            return list(State.changes)

    @classmethod
    def setDefault_(cls, name):
        State.default = name

    @classmethod
    def setLoadDelay_(cls, seconds):
        State.load_delay = seconds

    @classmethod
    def release_(cls, name):
        State.gates[name].set()

    @classmethod
    def setReport_raises_(cls, value, raises):
        State.report = value
        State.report_raises = bool(raises)

    @classmethod
    def setDeleteAnswer_(cls, answer):
        State.delete_answer = list(answer)

    @classmethod
    def specOf_(cls, name):
        with State.lock:
            return dict(State.bottles.get(name, {}))

    @classmethod
    def log(cls):
        with State.lock:
            return list(State.log)

    @classmethod
    def clearLog(cls):
        with State.lock:
            State.log = []

    @classmethod
    def asked_(cls, operation):
        """How often an operation such as canInstall was asked since the last reset."""
        with State.lock:
            return State.asked.get(operation, 0)

    @classmethod
    def maxActive(cls):
        return State.max_active


class BottleQuery(object):
    @classmethod
    def bottles(cls):
        return list(State.bottles)

    @classmethod
    def defaultBottle(cls):
        return State.default


class BottleManagement(object):
    @classmethod
    def setBottle_isDefault_(cls, name, flag):
        _record("setDefault:%s" % bool(flag), name)
        if flag:
            State.default = name
        elif State.default == name:
            State.default = None

    @classmethod
    def deleteBottle_(cls, name):
        _record("delete", name)
        return State.delete_answer

    @classmethod
    def archiveBottle_toPath_(cls, name, path):
        _record("archive", name)
        return [False, "cannot write " + path]

    @classmethod
    def wineEjectForBottle_(cls, name):
        return name in State.bottles

    # Templates and new bottles (the answer is set through Control.setChangeAnswer_).
    _NAMES = {"winxp": "Windows XP", "win7": "Windows 7", "win10": "Windows 10"}
    _ORDER = {"winxp": 10, "win7": 20, "win10": 30}

    @classmethod
    def templates(cls):
        return list(State.templates)

    @classmethod
    def displayNameForTemplate_(cls, template):
        return cls._NAMES.get(template, template)

    @classmethod
    def sortKeyForTemplate_(cls, template):
        return [cls._ORDER.get(template, 1000), cls._NAMES.get(template, template)]

    @classmethod
    def _change(cls, what, name, other):
        with State.lock:
            State.changes.append([what, name, other, _where()])
            answer = list(State.change_answer)
            if answer[0]:
                State.bottles[name] = {"managed": False, "up_to_date": True, "quit": "ok"}
                State.gates[name] = threading.Event()
        return answer

    @classmethod
    def createBottle_fromTemplate_(cls, name, template):
        return cls._change("create", name, template)

    @classmethod
    def duplicateBottle_fromBottle_(cls, name, source):
        return cls._change("copy", name, source)

    @classmethod
    def restoreBottle_fromArchive_(cls, name, archive):
        return cls._change("restore", name, archive)


class _Settings(object):
    def __getitem__(self, key):
        if State.report_raises:
            raise RuntimeError("settings unreadable")
        if key != "ReportWineUsage":
            raise KeyError(key)
        return State.report


class TamarackConfig(object):
    _settings = _Settings()

    @classmethod
    def tamarackConfigSettings(cls):
        return cls._settings

    @classmethod
    def setReportWineUsage_(cls, value):
        State.report = value


class TQSetup(object):
    @classmethod
    def bottleStatus_(cls, name):
        return name


class AppDetector(object):
    pass


class CDDetector(object):
    pass


class Q9Profiles(object):
    pass


class InstallTask(object):
    pass


class Engine(object):
    pass


class TQUtils(object):
    @classmethod
    def cmdLineToArgv_(cls, line):
        """Words of a command line: double quotes group, nothing else is special here."""
        words, word, quoted, started = [], "", False, False
        for c in line:
            if c == '"':
                quoted, started = not quoted, True
            elif c in " \t" and not quoted:
                if started:
                    words.append(word)
                word, started = "", False
            else:
                word, started = word + c, True
        if started:
            words.append(word)
        return words

    @classmethod
    def dirname_(cls, path):
        cut = max(path.rfind("\\"), path.rfind("/"))
        if cut < 0:
            return ""
        return path[:cut + 1] if cut == 2 and path[1] == ":" else path[:cut]


class TQMenu(object):
    pass


class BottleWrapper(object):
    @classmethod
    def initWithName_(cls, name):
        return cls(name) if name in State.bottles else None

    def __init__(self, name):
        self.name = name
        self.display_name = name
        self.wine_prefix = "/bottles/" + name
        self.system_drive = self._spec().get("system_drive", self.wine_prefix + "/drive_c")
        self.is_default = State.default == name

    def _spec(self):
        return State.bottles.get(self.name, {})

    @property
    def is_managed(self):
        return self._spec().get("managed", False)

    @property
    def up_to_date(self):
        return self._spec().get("up_to_date", True)

    @property
    def can_run_commands(self):
        return self._spec().get("can_run_commands", not self.is_managed)

    # What the bottle can do now: spec keys "busy", "active", "can_rename", "can_edit",
    # "can_force_quit", "can_install", and "x11_ready", "csmt_ready", "high_resolution_ready"
    # (false while a setting loads); the keys listed in "raises" raise instead. canInstall
    # counts how often it is asked.
    def _flag(self, key, default):
        if key in self._spec().get("raises", []):
            raise RuntimeError("%s cannot be read" % key)
        return self._spec().get(key, default)

    @property
    def is_busy(self):
        return self._flag("busy", False)

    @property
    def is_active(self):
        return self._flag("active", True)

    @property
    def can_rename(self):
        return self._flag("can_rename", not self.is_managed)

    @property
    def can_edit(self):
        return self._flag("can_edit", not self.is_managed)

    @property
    def can_force_quit(self):
        return self._flag("can_force_quit", False)

    def canInstall(self):
        with State.lock:
            State.asked["canInstall"] = State.asked.get("canInstall", 0) + 1
        return self._flag("can_install", True)

    @property
    def is_x11_driver_ready(self):
        return self._flag("x11_ready", True)

    @property
    def is_csmt_disabled_ready(self):
        return self._flag("csmt_ready", True)

    @property
    def is_high_resolution_ready(self):
        return self._flag("high_resolution_ready", True)

    # The bottle information: spec keys "template", "description", "packages" (id -> record),
    # "packages_ready" (default true); writeDescription stores into "stored_description".
    @property
    def bottletemplate(self):
        return self._spec().get("template", "winxp")

    @property
    def current_description(self):
        spec = self._spec()
        return spec.get("edited_description", spec.get("description", ""))

    @current_description.setter
    def current_description(self, value):
        if not isinstance(value, str):
            raise TypeError("current_description must be a string, not %r" % (value,))
        self._spec()["edited_description"] = value

    def writeDescription(self):
        _record("writeDescription", self.name)
        spec = self._spec()
        spec["stored_description"] = self.current_description
        return True

    @property
    def installed_packages(self):
        return dict(self._spec().get("packages", {}))

    @property
    def installed_packages_ready(self):
        return self._spec().get("packages_ready", True)

    def _load(self):
        _record("load", self.name)
        with State.lock:
            State.active += 1
            State.max_active = max(State.max_active, State.active)
        time.sleep(State.load_delay)
        with State.lock:
            State.active -= 1

    def preLoadInstalledApplications(self):
        _record("preLoadApps", self.name)

    def loadInstalledApplications(self):
        self._load()

    def postLoadInstalledApplications(self):
        _record("postLoadApps", self.name)

    # The settings: spec keys "x11", "csmt_disabled", "high_resolution"; a change records itself.
    @property
    def is_x11_driver(self):
        return self._spec().get("x11", True)

    @property
    def is_csmt_disabled(self):
        return self._spec().get("csmt_disabled", False)

    @property
    def is_high_resolution(self):
        return self._spec().get("high_resolution", False)

    def _change(self, what, key, value):
        _record(what, self.name)
        self._spec()[key] = value

    def enableX11Driver(self):
        self._change("enableX11Driver", "x11", True)

    def disableX11Driver(self):
        self._change("disableX11Driver", "x11", False)

    def enableCSMT(self):
        self._change("enableCSMT", "csmt_disabled", False)

    def disableCSMT(self):
        self._change("disableCSMT", "csmt_disabled", True)

    def enableHighResolution(self):
        self._change("enableHighResolution", "high_resolution", True)

    def disableHighResolution(self):
        self._change("disableHighResolution", "high_resolution", False)

    def preLoadIsX11Driver(self):
        _record("preX11", self.name)

    def loadIsX11Driver(self):
        _record("loadX11", self.name)

    def postLoadIsX11Driver(self):
        _record("postX11", self.name)

    def preLoadIsCSMTDisabled(self):
        pass

    def loadIsCSMTDisabled(self):
        pass

    def postLoadIsCSMTDisabled(self):
        pass

    def preLoadIsHighResolution(self):
        pass

    def loadIsHighResolution(self):
        _record("loadHighRes", self.name)

    def postLoadIsHighResolution(self):
        _record("postHighRes", self.name)

    def preQuit(self):
        _record("preQuit", self.name)

    def doQuit(self):
        _record("doQuit", self.name)
        how = self._spec().get("quit", "ok")
        if how == "wait":
            State.gates[self.name].wait(60)
        return how != "fail"

    def postQuit_(self, result):
        _record("postQuit:%s" % bool(result), self.name)

    def preForceQuit(self):
        _record("preForceQuit", self.name)

    def doForceQuit(self):
        _record("doForceQuit", self.name)
        return True

    def postForceQuit_(self, result):
        _record("postForceQuit:%s" % bool(result), self.name)

    def cancelShutdown(self):
        _record("cancelShutdown", self.name)

    def setMarkedForDeath_(self, marked):
        _record("mark:%s" % bool(marked), self.name)
        self._spec()["marked"] = bool(marked)

    @property
    def marked_for_death(self):
        return self._spec().get("marked", False)

    status = "Ready"

    def addStatusOverride_(self, status):
        _record("addStatus:%s" % status, self.name)

    def removeStatusOverride_(self, status):
        _record("removeStatus:%s" % status, self.name)

    def refreshUpToDate(self):
        _record("refreshUpToDate", self.name)
