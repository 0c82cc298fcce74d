"""The engine classes that the application looks up by name and sends messages to.

Method names are the application's selectors with each colon turned into an underscore
(`createBottle:fromTemplate:` is `createBottle_fromTemplate_`); class-side operations are class
methods. Bottles are named by strings on the class side; the instance side is `BottleWrapper`.
Changes answer [ok, error text]. Calls may come from any thread; long work (copies, Wine) runs in
child processes or in I/O, which lets other threads into the interpreter meanwhile.
"""

import configparser
import os
import subprocess
import threading
import time

import tqutils
from . import bottles, controlpanels, desktopdata, observers, registry, templates, weblinks, winerun
from .install import constants, media, naming, profiles, recipes, target, task
from .install import engine as install_engine


# ---------------------------------------------------------------------------------------------

class BottleQuery(object):
    @classmethod
    def bottles(cls):
        return bottles.names()

    @classmethod
    def defaultBottle(cls):
        return bottles.default_name()

    @classmethod
    def setNativeBrowserForBottle_(cls, name):
        """Makes the bottle open web links with the desktop's browser again (Wine's
        winebrowser hands them to xdg-open); answers [ok, error text]."""
        return bottles.result_of(weblinks.reset, name)


class BottleManagement(object):
    @classmethod
    def createBottle_fromTemplate_(cls, name, template):
        return bottles.result_of(bottles.create, name, template)

    @classmethod
    def duplicateBottle_fromBottle_(cls, new_name, source):
        return bottles.result_of(bottles.duplicate, new_name, source)

    @classmethod
    def restoreBottle_fromArchive_(cls, name, archive_path):
        return bottles.result_of(bottles.restore, name, archive_path)

    @classmethod
    def archiveBottle_toPath_(cls, name, path):
        return bottles.result_of(bottles.archive, name, path)

    @classmethod
    def deleteBottle_(cls, name):
        return bottles.result_of(bottles.delete, name, True)

    @classmethod
    def setBottle_isDefault_(cls, name, is_default):
        try:
            bottles.set_default(name, bool(is_default))
        except (bottles.BottleError, OSError) as e:
            tqutils.log_error("setBottle:isDefault: %s" % e)

    @classmethod
    def wineEjectForBottle_(cls, name):
        bottle = bottles.find(name)
        if bottle is None or not bottle.can_run_commands:
            return False
        try:
            result = winerun.run_wine(bottle.prefix, ["eject", "-a"], timeout=60)
        except (subprocess.TimeoutExpired, winerun.WineError, OSError):
            return False
        return result.returncode == 0

    @classmethod
    def templates(cls):
        return list(templates.TEMPLATE_ORDER)

    @classmethod
    def displayNameForTemplate_(cls, template_id):
        return templates.display_name(template_id)

    @classmethod
    def sortKeyForTemplate_(cls, template_id):
        return templates.sort_key(template_id)


class TQSetup(object):
    """The environment of the engine's tools: this process's environment, which they inherit."""

    _lock = threading.Lock()

    READY = "Ready"
    STATUSES = ("Ready", "ARCHIVING")

    @classmethod
    def bottleStatus_(cls, name):
        """The status constant of that name (None for an unknown one)."""
        return name if name in cls.STATUSES else None

    @classmethod
    def dependencyReason_(cls, name):
        return constants.REASONS.get(name)

    @classmethod
    def dependencyOverride_(cls, name):
        return constants.OVERRIDES.get(name)

    @classmethod
    def bottleCategory_(cls, name):
        return constants.CATEGORIES.get(name)

    @classmethod
    def setEnvValue_forKey_(cls, value, key):
        with cls._lock:
            os.environ[str(key)] = "" if value is None else str(value)

    @classmethod
    def unsetEnvValueForKey_(cls, key):
        with cls._lock:
            os.environ.pop(str(key), None)


class _ConfigSettings(object):
    """The engine's settings file, read afresh on every lookup (so it stays current)."""

    SECTION = "Tamarack"

    def _path(self):
        return os.path.join(tqutils.config_dir(), "tamarack.conf")

    def _read(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        try:
            parser.read(self._path(), encoding="utf-8")
        except (configparser.Error, UnicodeDecodeError) as e:
            tqutils.log_error("Failed to read %s: %s" % (self._path(), e))
        return parser

    def __getitem__(self, key):
        parser = self._read()
        if parser.has_option(self.SECTION, key):
            return parser.get(self.SECTION, key)
        if key == "ReportWineUsage":
            return ""
        raise KeyError(key)

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default

    def valueForKey_(self, key):
        return self.get(key)

    def set(self, key, value):
        parser = self._read()
        if not parser.has_section(self.SECTION):
            parser.add_section(self.SECTION)
        parser.set(self.SECTION, key, value)
        import io
        out = io.StringIO()
        parser.write(out)
        tqutils.makedirs(os.path.dirname(self._path()))
        tqutils.write_file_atomically(self._path(), out.getvalue().encode("utf-8"))


class TamarackConfig(object):
    _settings = _ConfigSettings()

    @classmethod
    def tamarackConfigSettings(cls):
        return cls._settings

    @classmethod
    def setReportWineUsage_(cls, value):
        value = "" if value is None else str(value)
        if value not in ("1", "0", ""):
            value = ""
        cls._settings.set("ReportWineUsage", value)


class Q9Profiles(object):
    """The catalog of installation profiles and the recipe files that feed it."""

    @classmethod
    def profilesSet(cls):
        return profiles.profiles_set()

    @classmethod
    def getOnlineFilePath(cls):
        return profiles.online_file_path()

    @classmethod
    def updateOnlineProfilesFromURL_(cls, url):
        return recipes.update_feed(url)

    @classmethod
    def tasteQ9PFile_(cls, path):
        return recipes.taste(str(path))

    @classmethod
    def prepareSingleUseQ9PFile_(cls, path):
        return recipes.prepare(str(path))

    @classmethod
    def dropinQ9PFile_withSig_(cls, data_path, sig_path):
        return recipes.dropin(data_path, sig_path)


class CDDetector(object):
    @classmethod
    def findMatchingProfilesForVolume_inProfiles_showUntested_(cls, path, profiles_set, untested):
        contents = getattr(profiles_set, "contentsDict", None) or {}
        return media.profiles_for_volume(str(path), contents, bool(untested))

    @classmethod
    def findMatchingProfilesForAllProductsForVolume_inProfiles_(cls, path, profiles_set):
        contents = getattr(profiles_set, "contentsDict", None) or {}
        return media.profiles_for_volume(str(path), contents, True, False)


class AppDetector(object):
    """Looked up at start-up; installed applications are found through the install log."""


InstallTask = task.InstallTask
TargetBottle = target.TargetBottle
Engine = install_engine.Engine


class TQUtils(object):
    @classmethod
    def sanitizedBottleName_(cls, name):
        return naming.sanitized_name(name)

    @classmethod
    def getLanguageValue_forLanguage_(cls, value, language):
        return naming.language_value(value, language)

    @classmethod
    def cmdLineToArgv_(cls, cmdline):
        return tqutils.cmdline_to_argv(cmdline)

    @classmethod
    def dirname_(cls, path):
        return tqutils.windows_or_unix_dirname(path)


class TQMenu(object):
    @classmethod
    def localDesktopPath(cls):
        return "C:\\users\\%s\\Desktop" % tqutils.wine_user_name()

    @classmethod
    def localStartMenuPath(cls):
        return "C:\\users\\%s\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu" \
            % tqutils.wine_user_name()

    @classmethod
    def createShortcutForBottle_command_name_folder_localDesktopPath_andStartMenuPath_(
            cls, bottle_name, command, name, folder, desktop_path, start_menu_path):
        bottle = bottles.find(bottle_name)
        if bottle is None:
            return [False, "There is no bottle named \u201c%s\u201d." % bottle_name]
        try:
            desktopdata.create_shortcut(bottle, command, name, folder or start_menu_path)
            return [True, ""]
        except (OSError, ValueError, bottles.BottleError) as e:
            return [False, str(e)]


# ---------------------------------------------------------------------------------------------

class BottleWrapper(object):
    """The engine's object for one bottle.

    Values are read once and re-read by the load steps and `refreshUpToDate`; the application
    observes the keys it shows (changes go through `observers`).
    """

    @classmethod
    def initWithName_(cls, name):
        if not isinstance(name, str) or name == "default":
            return None
        bottle = bottles.find(name)
        return cls(bottle) if bottle is not None else None

    def __init__(self, bottle):
        self._bottle = bottle
        self._lock = threading.Lock()
        self._is_default = bottles.default_name() == bottle.name
        self._edited_description = None
        self._quitting = False
        self.installed_packages = {}
        self.installed_packages_ready = False
        self._pending_packages = None
        self.is_x11_driver = True
        self.is_x11_driver_ready = False
        self.is_csmt_disabled = False
        self.is_csmt_disabled_ready = False
        self.is_high_resolution = False
        self.is_high_resolution_ready = False
        self._pending = {}
        self._registry_cache = None
        self._changeable_name = None
        self._rename = None
        self.marked_for_death = False
        self._status_overrides = []
        self.control_panel_ready = False
        self.control_panel_loading = False
        self.control_panel_table = []
        self._pending_control_panels = None

    def __repr__(self):
        return "<BottleWrapper %r>" % self._bottle.name

    # Keys -------------------------------------------------------------------------------------

    @property
    def name(self):
        return self._bottle.name

    @property
    def display_name(self):
        return self._bottle.name

    @property
    def wine_prefix(self):
        return self._bottle.prefix

    @property
    def system_drive(self):
        return self._bottle.system_drive

    @property
    def tag(self):
        return self._bottle.tag

    @property
    def bottletemplate(self):
        return self._bottle.template

    @property
    def current_description(self):
        """The description as the user last set it; the stored one until then."""
        edited = self._edited_description
        return edited if edited is not None else self._bottle.description

    @current_description.setter
    def current_description(self, value):
        value = "" if value is None else str(value)
        old = self.current_description
        observers.will_change(self, "current_description")
        self._edited_description = value
        observers.did_change(self, "current_description", old, value)

    def setCurrent_description_(self, value):
        self.current_description = value

    def writeDescription(self):
        """Stores the current description in the bottle; answers whether it was stored."""
        edited = self._edited_description
        if edited is None:
            return True
        try:
            bottles.write_description(self._bottle, edited)
        except (bottles.BottleError, OSError) as e:
            tqutils.log_error("writeDescription: %s: %s" % (self.name, e))
            return False
        self._edited_description = None
        return True

    @property
    def is_managed(self):
        return self._bottle.managed

    @property
    def up_to_date(self):
        return self._bottle.up_to_date

    @property
    def can_run_commands(self):
        return self._bottle.can_run_commands

    # What the bottle can do now. A bottle is busy while something changes it as a whole (a
    # status override such as "ARCHIVING", its deletion, a rename); it is active while it is
    # usable and no quit of it runs; it can be force-quit while its wineserver runs.

    @property
    def is_busy(self):
        with self._lock:
            overridden = bool(self._status_overrides)
            renaming = self._rename is not None
        return overridden or renaming or bool(self.marked_for_death)

    @property
    def is_active(self):
        return self._bottle.can_run_commands and not self._quitting and not self.marked_for_death

    @property
    def can_force_quit(self):
        return self._bottle.can_run_commands and winerun.server_running(self._bottle.prefix)

    @property
    def can_rename(self):
        b = self._bottle
        return (b.can_run_commands and not b.managed and not self.is_busy
                and os.access(os.path.dirname(b.prefix), os.W_OK))

    @property
    def can_edit(self):
        b = self._bottle
        return b.can_run_commands and not b.managed and not self.is_busy

    def canInstall(self):
        return self._bottle.can_run_commands and not self.marked_for_death

    def _busy_change(self, change):
        """Runs `change` and tells observers when it changed whether the bottle is busy."""
        old = self.is_busy
        change()
        new = self.is_busy
        if new != old:
            observers.did_change(self, "is_busy", old, new)

    @property
    def is_default(self):
        return self._is_default

    @is_default.setter
    def is_default(self, value):
        value = bool(value)
        old = self._is_default
        observers.will_change(self, "is_default")
        self._is_default = value
        observers.did_change(self, "is_default", old, value)

    def setIs_default_(self, value):
        self.is_default = value

    # The name as the bottle list shows it: the bottle's name, or the name it is being renamed
    # to from the moment the user typed it until the rename ended.
    @property
    def changeablename(self):
        pending = self._changeable_name
        return pending if pending is not None else self._bottle.name

    @changeablename.setter
    def changeablename(self, value):
        old = self.changeablename
        value = None if value is None else str(value)
        observers.will_change(self, "changeablename")
        self._changeable_name = None if value == self._bottle.name else value
        observers.did_change(self, "changeablename", old, self.changeablename)

    def setChangeablename_(self, value):
        self.changeablename = value

    # Rename: preRename (main thread) takes the typed name, rename (a worker) renames the bottle
    # on disk and answers [ok, error text], postRename: (main thread) with `ok` makes the renamed
    # bottle this object's, or logs the error and shows the old name again.

    def preRename(self):
        self._busy_change(self._pre_rename)

    def _pre_rename(self):
        with self._lock:
            self._rename = (self._bottle.name, self.changeablename, None, None)

    def rename(self):
        with self._lock:
            pending = self._rename
        if pending is None:
            return [False, "rename called without preRename"]
        old_name, new_name = pending[0], pending[1]
        try:
            renamed = bottles.rename(old_name, new_name)
        except (bottles.BottleError, winerun.WineError) as e:
            error = str(e)
        except OSError as e:
            error = e.strerror or str(e)
        else:
            try:
                desktopdata.update_bottle(renamed)
            except Exception as e:  # the menu lists follow at the next refresh
                tqutils.log_error("rename: %s: %s" % (new_name, e))
            with self._lock:
                self._rename = (old_name, new_name, renamed, None)
            return [True, ""]
        with self._lock:
            self._rename = (old_name, new_name, None, error)
        return [False, error]

    def postRename_(self, ok):
        self._busy_change(lambda: self._post_rename(ok))

    def _post_rename(self, ok):
        with self._lock:
            pending, self._rename = self._rename, None
        if pending is None:
            return
        old_name, new_name, renamed, error = pending
        if ok and renamed is not None:
            before = {k: getattr(self, k) for k in self.RENAMED_KEYS}
            for key in self.RENAMED_KEYS:
                observers.will_change(self, key)
            self._bottle = renamed
            self._changeable_name = None
            for key in self.RENAMED_KEYS:
                observers.did_change(self, key, before[key], getattr(self, key))
            return
        tqutils.log_error("Failed to rename the bottle \u201c%s\u201d to \u201c%s\u201d: %s"
                          % (old_name, new_name, error or "the rename did not run"))
        self.changeablename = None

    RENAMED_KEYS = ("name", "display_name", "wine_prefix", "system_drive", "changeablename")

    # Quit and kill ----------------------------------------------------------------------------

    def preQuit(self):
        self._quitting = True

    def doQuit(self):
        try:
            return bool(winerun.quit_bottle(self._bottle.prefix))
        except (winerun.WineError, OSError) as e:
            tqutils.log_error("doQuit: %s: %s" % (self.name, e))
            return False

    def postQuit_(self, result):
        self._quitting = False

    def preForceQuit(self):
        self._quitting = True

    def doForceQuit(self):
        try:
            return bool(winerun.kill_bottle(self._bottle.prefix))
        except (winerun.WineError, OSError) as e:
            tqutils.log_error("doForceQuit: %s: %s" % (self.name, e))
            return False

    def postForceQuit_(self, result):
        self._quitting = False

    def cancelShutdown(self):
        self._quitting = False

    # Deletion mark and status overrides ------------------------------------------------------

    def setMarkedForDeath_(self, marked):
        could = self.canInstall()
        self._busy_change(lambda: self._set("marked_for_death", bool(marked)))
        if could != self.canInstall():
            observers.did_change(self, "canInstall", could, self.canInstall())

    @property
    def status(self):
        """The last status override still in force (e.g. "ARCHIVING"), else "Ready"."""
        with self._lock:
            return self._status_overrides[-1] if self._status_overrides else TQSetup.READY

    def _change_status(self, change):
        old, old_busy = self.status, self.is_busy
        observers.will_change(self, "status")
        observers.will_change(self, "is_busy")
        with self._lock:
            change()
        observers.did_change(self, "status", old, self.status)
        observers.did_change(self, "is_busy", old_busy, self.is_busy)

    def addStatusOverride_(self, status):
        self._change_status(lambda: self._status_overrides.append(str(status)))

    def removeStatusOverride_(self, status):
        def remove():
            if str(status) in self._status_overrides:
                # The latest one goes: overrides of the same status may nest.
                index = len(self._status_overrides) - 1 - self._status_overrides[::-1].index(str(status))
                del self._status_overrides[index]
        self._change_status(remove)

    # Loading ----------------------------------------------------------------------------------

    def _set(self, key, value):
        old = getattr(self, key)
        observers.will_change(self, key)
        setattr(self, key, value)
        observers.did_change(self, key, old, value)

    def preLoadInstalledApplications(self):
        self._set("installed_packages_ready", False)

    def loadInstalledApplications(self):
        self._bottle.reload()
        packages = self._bottle.meta.get("installed_packages")
        self._pending_packages = dict(packages) if isinstance(packages, dict) else {}
        try:
            desktopdata.update_bottle(self._bottle)
        except Exception as e:  # a damaged bottle must not stop the loading of the others
            tqutils.log_error("loadInstalledApplications: %s: %s" % (self.name, e))

    def postLoadInstalledApplications(self):
        if self._pending_packages is not None:
            self._set("installed_packages", self._pending_packages)
            self._pending_packages = None
        self._set("installed_packages_ready", True)

    FONTS_KEY = "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"

    def _registry(self):
        # The three setting loads run one after the other: they share one reading.
        with self._lock:
            cached = self._registry_cache
            if cached is not None and time.monotonic() - cached[0] < 5:
                return cached[1]
        try:
            reg = registry.load(self._bottle.prefix, machine_keys=(self.FONTS_KEY,))
        except Exception as e:
            tqutils.log_error("Failed to read the registry of %s: %s" % (self.name, e))
            reg = registry.Registry({}, {})
        with self._lock:
            self._registry_cache = (time.monotonic(), reg)
        return reg

    def _load_setting(self, key, compute):
        try:
            self._pending[key] = bool(compute(self._registry()))
        except Exception as e:
            tqutils.log_error("Failed to read the %s setting of %s: %s" % (key, self.name, e))
            self._pending[key] = getattr(self, key)

    def _post_setting(self, key):
        if key in self._pending:
            self._set(key, self._pending.pop(key))
        self._set(key + "_ready", True)

    def preLoadIsX11Driver(self):
        self._set("is_x11_driver_ready", False)

    def loadIsX11Driver(self):
        def compute(reg):
            value = reg.user_value("Software\\Wine\\Drivers", "Graphics")
            # Wine on Linux draws through X11 unless another driver is named first.
            if not isinstance(value, str) or not value.strip():
                return True
            return value.split(",")[0].strip().lower() == "x11"
        self._load_setting("is_x11_driver", compute)

    def postLoadIsX11Driver(self):
        self._post_setting("is_x11_driver")

    def preLoadIsCSMTDisabled(self):
        self._set("is_csmt_disabled_ready", False)

    def loadIsCSMTDisabled(self):
        def compute(reg):
            value = reg.user_value("Software\\Wine\\Direct3D", "csmt")
            return isinstance(value, int) and value == 0
        self._load_setting("is_csmt_disabled", compute)

    def postLoadIsCSMTDisabled(self):
        self._post_setting("is_csmt_disabled")

    def preLoadIsHighResolution(self):
        self._set("is_high_resolution_ready", False)

    def loadIsHighResolution(self):
        def compute(reg):
            value = reg.user_value("Control Panel\\Desktop", "LogPixels")
            if value is None:
                value = reg.machine_value(self.FONTS_KEY, "LogPixels")
            return isinstance(value, int) and value >= 192
        self._load_setting("is_high_resolution", compute)

    def postLoadIsHighResolution(self):
        self._post_setting("is_high_resolution")

    # Control panels: the table is published by the post step; a load that failed keeps the
    # previous table and still ends the loading, so that nobody waits for it.

    def preLoadControlPanelInfo(self):
        self._pending_control_panels = None
        self._set("control_panel_loading", True)

    def loadControlPanelInfo(self):
        self._pending_control_panels = controlpanels.applets(self._bottle.prefix)

    def postLoadControlPanelInfo(self):
        table, self._pending_control_panels = self._pending_control_panels, None
        if table is not None and table != self.control_panel_table:
            self._set("control_panel_table", table)
        self._set("control_panel_loading", False)
        self._set("control_panel_ready", True)

    # Setting changes (off the main thread) ----------------------------------------------------

    def _reg(self, *args):
        """Runs `wine reg` in the bottle; a failure is logged and answers False."""
        try:
            done = winerun.run_wine(self._bottle.prefix, ["reg"] + list(args), timeout=120)
        except (OSError, subprocess.TimeoutExpired, winerun.WineError) as e:
            tqutils.log_error("reg %s in %s: %s" % (" ".join(args), self.name, e))
            return False
        if done.returncode != 0:
            tqutils.log_error("reg %s in %s failed: %s" % (" ".join(args), self.name,
                                                          done.stderr.decode("utf-8", "replace")))
            return False
        return True

    def _changed(self, load):
        """Reads the setting back from the registry for the next post step."""
        with self._lock:
            self._registry_cache = None
        load()

    def enableX11Driver(self):
        self._reg("add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "x11", "/f")
        self._changed(self.loadIsX11Driver)

    def disableX11Driver(self):
        # Wine has no other window system here than X11: "null" draws no windows.
        self._reg("add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f")
        self._changed(self.loadIsX11Driver)

    def enableCSMT(self):
        self._reg("add", "HKCU\\Software\\Wine\\Direct3D", "/v", "csmt", "/t", "REG_DWORD", "/d", "1", "/f")
        self._changed(self.loadIsCSMTDisabled)

    def disableCSMT(self):
        self._reg("add", "HKCU\\Software\\Wine\\Direct3D", "/v", "csmt", "/t", "REG_DWORD", "/d", "0", "/f")
        self._changed(self.loadIsCSMTDisabled)

    def enableHighResolution(self):
        self._reg("add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "192", "/f")
        self._changed(self.loadIsHighResolution)

    def disableHighResolution(self):
        self._reg("add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "96", "/f")
        self._changed(self.loadIsHighResolution)

    # Others -----------------------------------------------------------------------------------

    def refreshUpToDate(self):
        old = self._bottle.up_to_date
        self._bottle.reload()
        if old != self._bottle.up_to_date:
            observers.did_change(self, "up_to_date", old, self._bottle.up_to_date)

    def launchControlPanelApplet_(self, exe):
        """Starts a control-panel entry's program in the bottle and does not wait for it."""
        argv = tqutils.cmdline_to_argv(exe) if isinstance(exe, str) else []
        if not argv or not self._bottle.can_run_commands:
            return
        try:
            env = winerun.wine_env(self._bottle.prefix)
            proc = subprocess.Popen(winerun.wine_command(argv), env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, cwd=tqutils.home_dir(),
                                    start_new_session=True)
            threading.Thread(target=proc.wait, daemon=True).start()
        except (OSError, winerun.WineError) as e:
            tqutils.log_error("launchControlPanelApplet: %s: %s" % (self.name, e))

    def fileIsInBottle_(self, path):
        if not isinstance(path, str) or not path:
            return False
        real = os.path.realpath(path)
        prefix = os.path.realpath(self._bottle.prefix)
        return real.startswith(prefix + "/")
