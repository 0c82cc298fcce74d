"""`InstallTask`: the state of one guided install (profile, installer source, language, target
bottle, dependency overrides) and the twelve callbacks that tell its delegate what changed.

Setters run on the caller's thread (the application's main thread) and change the state at once;
categorising the bottles, analysing the target bottle and every callback run on the task's own
serial queue, in the order they were asked for. The delegate is read when a callback is
delivered, so none reaches a delegate that was removed before.
"""

import os
import threading

from .. import bottles as bottle_store
from .. import observers, templates
from . import analysis, constants, media, naming, profiles
from .records import Installer
from .serial import SerialQueue
from .target import TargetBottle


class InstallTask(object):
    @classmethod
    def initWithDelegate_showUntestedApps_(cls, delegate, show_untested):
        return cls(delegate, show_untested)

    def __init__(self, delegate=None, show_untested=False):
        self._delegate = delegate
        self._lock = threading.RLock()
        self._queue = SerialQueue("install task")
        self._generation = 0
        self.show_untested_apps = bool(show_untested)
        self.profiles = profiles.profiles_set()
        self.profile = None
        self.profileRequested = False
        self._bottle_name = None
        self.bottles = {}
        self.templates = {t: TargetBottle(t, template=t) for t in templates.TEMPLATE_ORDER}
        self.target_bottle = None
        self.targetBottleRequested = False
        self._create_new = False
        self._new_template = None
        self.newBottleName = None
        self.newBottleNameRequested = False
        self.installerSource = ""
        self.installerSourceRequested = False
        self.installerDownloadSource = ""
        self.installWithSteam = False
        self.installerLocale = ""
        self.dependency_overrides = {}
        self._media = {}
        self._media_matched = set()
        self._unknown_title = None
        self._reported_can_install = False

    def setDelegate_(self, delegate):
        self._delegate = delegate

    # Callbacks ---------------------------------------------------------------------------------

    def _emit(self, selector, *args):
        self._queue.post(self._deliver, selector, args)

    def _deliver(self, selector, args):
        observers.call_delegate(self._delegate, selector, *args)

    def _report_can_install(self):
        """A "canInstall" key notice when the answer changed (on the task's queue, so that it
        follows the callbacks of the change that caused it)."""
        now = self.canInstall()
        old, self._reported_can_install = self._reported_can_install, now
        if now != old:
            observers.did_change(self, "canInstall", old, now)

    def wait(self):
        """Blocks until the queued categorising, analysis and callbacks have run."""
        self._queue.wait()

    # Read-only attributes ----------------------------------------------------------------------

    @property
    def bottlename(self):
        return self._bottle_name

    @bottlename.setter
    def bottlename(self, name):
        self.setBottlename_(name)

    @property
    def virtual(self):
        p = self.profile
        return bool(p is not None and p.app_profile.is_virtual)

    @property
    def installationNotes(self):
        p = self.profile
        return (p.installation_notes or "") if p is not None else ""

    @property
    def post_install_url(self):
        p = self.profile
        return (p.post_install_url or "") if p is not None else ""

    def canInstall(self):
        with self._lock:
            p, t = self.profile, self.target_bottle
            if p is None or t is None:
                return False
            if self._create_new:
                if naming.new_bottle_name_error(self.newBottleName or "", self._known_names()):
                    return False
            elif t.bottle is None or not _bottle_can_install(t.bottle):
                return False
            if not (self.installWithSteam or self.installerSource or self.installerDownloadSource
                    or p.app_profile.is_virtual):
                return False
            a = t.analysis
            return a is not None and not a.missing

    def GetCreateNewBottle(self):
        return self._create_new

    def GetNewBottleTemplate(self):
        return self._new_template

    def GetSteamID(self):
        p = self.profile
        return p.steam_id if p is not None else None

    def getDependencies(self):
        with self._lock:
            t, p = self.target_bottle, self.profile
            a = t.analysis if t is not None else None
            if a is None or p is None:
                return []
            return [x for x in a.order if x != p.appid]

    def languagesForProfile_(self, profile):
        return list(getattr(profile, "installer_languages", None) or [])

    def profileLanguages(self):
        return self.languagesForProfile_(self.profile)

    def SuggestedDependencyOverrides(self):
        with self._lock:
            p, t = self.profile, self.target_bottle
            taken = set(t.reasons) if t is not None else set()
        if p is not None:
            taken.add(p.appid)
        return sorted(a for a, prof in self.profiles.contentsDict.items()
                      if a not in taken and prof.is_component and prof.is_for_current_product)

    # Profile and language ----------------------------------------------------------------------

    def setProfile_forUser_(self, profile, for_user):
        with self._lock:
            if profile is self.profile:
                return
            self.profile = profile
            self.profileRequested = bool(for_user)
            self.installerLocale = naming.best_locale(self.languagesForProfile_(profile),
                                                      self.installerLocale)
            if self.installWithSteam and not self.GetSteamID():
                self.installWithSteam = False
            if self.installerDownloadSource:
                self.installerDownloadSource = self._download_url()
            self._emit("profileChanged")
            self._update_media_matches()
            self._rename_new_bottle()
            self._categorize_all()
            self._invalidate()

    def setLocale_(self, locale):
        with self._lock:
            self.installerLocale = "" if locale is None else str(locale)
            if self.installerDownloadSource:
                self.installerDownloadSource = self._download_url()
            self._invalidate()

    def updateProfiles(self):
        """Takes the catalog as it is now; a profile that was reloaded is replaced by its new
        object."""
        with self._lock:
            self.profiles = profiles.profiles_set()
            p = self.profile
            if p is not None:
                fresh = self.profiles.contentsDict.get(p.appid)
                if fresh is not None and fresh is not p:
                    self.setProfile_forUser_(fresh, self.profileRequested)
                    return
            self._invalidate()

    def _download_url(self):
        p = self.profile
        inst = analysis.choose_installer(p, self.installerLocale) if p is not None else None
        return inst.url if inst is not None else ""

    # Installer sources -------------------------------------------------------------------------

    def _set_source(self, path="", requested=False, download="", steam=False):
        changed = ((path, download, steam) != (self.installerSource, self.installerDownloadSource,
                                               self.installWithSteam))
        self.installerSource = path
        self.installerSourceRequested = bool(requested)
        self.installerDownloadSource = download
        self.installWithSteam = steam
        if changed:
            self._emit("sourceChanged")
            self._invalidate()

    def setInstallerSource_Requested_(self, path, requested):
        with self._lock:
            self._set_source(path="" if path is None else str(path), requested=requested)

    def clearInstallerSource(self):
        with self._lock:
            self._set_source()

    def setInstallerDownload(self):
        with self._lock:
            url = self._download_url()
            if url:
                self._set_source(download=url, requested=True)

    def setInstallerSteam(self):
        with self._lock:
            if self.GetSteamID():
                self._set_source(steam=True, requested=True)

    def addSourceMedia_withLabel_andDevice_(self, path, label, device):
        with self._lock:
            self._media[str(path)] = label
            self._update_media_matches()

    def removeSourceMedia_(self, path):
        with self._lock:
            self._media.pop(str(path), None)
            self._update_media_matches()

    def _update_media_matches(self):
        p = self.profile
        now = {m for m in self._media if p is not None and media.matches(m, p)}
        for path in sorted(self._media_matched - now):
            self._emit("profileMediaRemoved:", path)
        for path in sorted(now - self._media_matched):
            self._emit("profileMediaAdded:", path)
        self._media_matched = now

    # Bottles -----------------------------------------------------------------------------------

    def _known_names(self):
        """The names a new bottle may not take: the task's bottles and every entry of the bottle
        folders (a plain listing: this is asked whenever the wizard validates)."""
        return set(self.bottles) | bottle_store.taken_names()

    def addBottle_(self, wrapper):
        name = getattr(wrapper, "name", None)
        if not isinstance(name, str):
            return False
        with self._lock:
            if name in self.bottles:
                return False
            target = TargetBottle(name, wrapper, template=getattr(wrapper, "bottletemplate", None))
            if getattr(wrapper, "installed_packages_ready", False):
                target.installed = dict(wrapper.installed_packages or {})
            self.bottles[name] = target
            self._queue.post(self._categorize, [target], False)
            if not self._create_new and self._bottle_name == name:
                self.target_bottle = target
                self._invalidate()
            return True

    def removeBottle_(self, wrapper):
        name = getattr(wrapper, "name", None)
        with self._lock:
            target = self.bottles.pop(name, None)
            if target is not None and target is self.target_bottle:
                self.target_bottle = None
                self._invalidate()

    def installedApplicationsReady_(self, wrapper):
        name = getattr(wrapper, "name", None)
        with self._lock:
            target = self.bottles.get(name)
            if target is None:
                return
            target.installed = dict(getattr(wrapper, "installed_packages", None) or {})
            if target is self.target_bottle:
                self._invalidate()

    def setBottlename_(self, name):
        """Targets the existing bottle of that name."""
        with self._lock:
            name = None if name is None else str(name)
            was_new, old = self._create_new, self._bottle_name
            self._create_new = False
            self._bottle_name = name
            self.targetBottleRequested = name is not None
            self.target_bottle = self.bottles.get(name) if name is not None else None
            if was_new:
                self._emit("bottleCreateChanged")
            if old != name or was_new:
                self._emit("bottleNameChanged")
            self._invalidate()

    def createNewBottle_template_(self, name, template):
        self.createNewBottle_template_forUser_(name, template, name is not None)

    def createNewBottle_template_forUser_(self, name, template, for_user):
        with self._lock:
            if template is None or template not in self.templates:
                template = self._new_template or self._best_template()
            if name is not None:
                name = str(name)
                if naming.new_bottle_name_error(name, self._known_names()):
                    self._emit("invalidNewBottleName")
                    name = None
                else:
                    self.newBottleNameRequested = bool(for_user)
            if name is None:
                if self.newBottleNameRequested and self.newBottleName and self._create_new:
                    name = self.newBottleName
                else:
                    name = self._auto_name()
                    self.newBottleNameRequested = False
            was_new, old_template = self._create_new, self._new_template
            old_name, old_bottle = self.newBottleName, self._bottle_name
            self._create_new = True
            self._new_template = template
            self.newBottleName = name
            self._bottle_name = name
            self.target_bottle = self.templates[template]
            self.targetBottleRequested = True
            if not was_new:
                self._emit("bottleCreateChanged")
            if old_template != template:
                self._emit("bottleTemplateChanged")
            if old_name != name:
                self._emit("bottleNewnameChanged")
            if old_bottle != name or not was_new:
                self._emit("bottleNameChanged")
            self._invalidate()

    def setNewBottleNameForUnknown_(self, title):
        with self._lock:
            self._unknown_title = title or None
            self._rename_new_bottle()

    def _app_name(self):
        p = self.profile
        if p is None:
            return "New Bottle"
        if p.appid == constants.UNKNOWN_APPID:
            return self._unknown_title or "New Bottle"
        return p.name

    def _auto_name(self):
        return naming.unique_bottle_name(self._app_name(), self._known_names())

    def _rename_new_bottle(self):
        if not self._create_new or self.newBottleNameRequested:
            return
        name = self._auto_name()
        if name != self.newBottleName:
            self.newBottleName = name
            self._bottle_name = name
            self._emit("bottleNewnameChanged")
            self._emit("bottleNameChanged")

    def _best_template(self):
        p = self.profile
        # Newest first: among equally suited templates the newest Windows is the better guess.
        order = sorted(self.templates, key=lambda t: templates.sort_key(t), reverse=True)
        for wanted in (constants.CATEGORY_RECOMMENDED, constants.CATEGORY_COMPATIBLE):
            for t in order:
                if analysis.category_for(p, t) == wanted:
                    return t
        return order[0]

    # Dependency overrides ----------------------------------------------------------------------

    def addDependencyOverrides_ofType_(self, appids, kind):
        with self._lock:
            for a in appids or []:
                self.dependency_overrides[str(a)] = int(kind)
            self._invalidate()

    def removeDependencyOverrides_(self, appids):
        with self._lock:
            for a in appids or []:
                self.dependency_overrides.pop(str(a), None)
            self._invalidate()

    def ClearDependencyOverrides(self):
        with self._lock:
            self.dependency_overrides = {}
            self._invalidate()

    # Recipes and filling in --------------------------------------------------------------------

    def useAutorunFile_(self, recipe):
        autorun = dict(getattr(recipe, "autorun", None) or {})
        contents = profiles.profiles_set().contentsDict
        appid = autorun.get("appid")
        if not appid:
            useful = [a for a, p in (getattr(recipe, "profiles", None) or {}).items()
                      if p.is_for_current_product]
            appid = useful[0] if len(useful) == 1 else None
        with self._lock:
            self.profiles = profiles.profiles_set()
            if appid and appid in contents:
                self.setProfile_forUser_(contents[appid], True)
            if autorun.get("locale") is not None:
                self.setLocale_(autorun["locale"])
            bottle = autorun.get("bottle")
            if bottle and bottle in self.bottles:
                self.setBottlename_(bottle)
            elif bottle or autorun.get("template"):
                self.createNewBottle_template_forUser_(bottle or None, autorun.get("template"),
                                                       bool(bottle))

    def AutoFillSettings(self):
        """Fills in what the user has not chosen: a source (the profile's installer medium, else
        its download, else Steam) and a bottle (a new one of the best template)."""
        with self._lock:
            p = self.profile
            if p is None:
                return
            if not (self.installerSource or self.installerDownloadSource or self.installWithSteam):
                if self._media_matched:
                    self._set_source(path=sorted(self._media_matched)[0])
                elif self._download_url():
                    self._set_source(download=self._download_url())
                elif self.GetSteamID():
                    self._set_source(steam=True)
            if self.target_bottle is None:
                self.createNewBottle_template_forUser_(None, self._best_template(), False)

    # Categorising and analysis (on the task's queue) ------------------------------------------

    def _categorize_all(self):
        targets = list(self.templates.values()) + [self.bottles[n] for n in sorted(self.bottles)]
        self._queue.post(self._categorize, targets, True)

    def _categorize(self, targets, all_done):
        with self._lock:
            p = self.profile
        for t in targets:
            t.set_category(analysis.category_for(p, t.template))
            self._deliver("categorizedBottle:", (t,))
        if all_done:
            self._deliver("categorizedAllBottles", ())

    def _invalidate(self):
        self._generation += 1
        t = self.target_bottle
        if t is not None:
            t.set_analysis(None)
        self._queue.post(self._report_can_install)
        self._queue.post(self._analyze, self._generation)

    def _main_installer(self):
        p = self.profile
        if self.installWithSteam:
            return Installer(appid=p.appid, kind="steam", steam_id=p.steam_id, url="", sha256="",
                             size=0, file="", arguments=[], language=self.installerLocale)
        if self.installerSource:
            return Installer(appid=p.appid, kind="source", source=self.installerSource, url="",
                             sha256="", size=0, file=os.path.basename(self.installerSource),
                             arguments=[], language=self.installerLocale)
        return None

    def _analyze(self, generation):
        with self._lock:
            if generation != self._generation:
                return
            p, t = self.profile, self.target_bottle
            if p is None or t is None:
                return
            args = (self.profiles.contentsDict, p, set(t.installed), dict(self.dependency_overrides),
                    self.installerLocale, self._main_installer(), self.installWithSteam)
        result = analysis.analyze(*args)
        with self._lock:
            if generation != self._generation or t is not self.target_bottle:
                return
            t.set_analysis(result)
        self._deliver("analyzedBottle:", (t,))
        self._report_can_install()


def _bottle_can_install(wrapper):
    check = getattr(wrapper, "canInstall", None)
    try:
        return bool(check()) if callable(check) else bool(check)
    except Exception:
        return False
