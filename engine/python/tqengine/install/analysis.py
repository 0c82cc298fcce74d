"""How well a bottle suits a profile, and what an install into it needs.

The analysis of a target bottle starts from the chosen application (reason MAIN), the Steam
client when installing through Steam (STEAM) and the applications the user added (OVERRIDE),
and follows dependencies (DEPENDENCY, with the id of the application that needs it). What the
bottle already has is left out, and so are the ids the user excluded (they stay in "reasons",
so the options sheet can show them struck through, but are not followed further). Every id left
needs an installer; ids without one are "missing" and stop the install.
"""

from . import constants
from .records import Installer

STEAM_APPID = "com.valvesoftware.steam"


def category_for(profile, template):
    """The category of a bottle of `template` (None: unknown) for `profile` (None: none)."""
    if profile is None:
        return constants.CATEGORY_NONE
    prefs = getattr(profile, "template_preferences", None) or {}
    if not prefs:
        return constants.CATEGORY_COMPATIBLE
    name = prefs.get(template)
    if name is None:
        # Templates the profile does not mention are neither recommended nor refused.
        return constants.CATEGORY_COMPATIBLE
    return constants.CATEGORIES[name]


def choose_installer(profile, locale):
    """The installer of `profile` for `locale`: that language, else any language (""), else
    English, else the first one; None when it has none."""
    installers = getattr(profile, "installers", None) or {}
    for lang in (locale, "", "en"):
        if lang is not None and lang in installers:
            return installers[lang]
    for lang in sorted(installers):
        return installers[lang]
    return None


class Analysis(object):
    def __init__(self):
        self.reasons = {}      # appid -> [reason, parent appid or None]
        self.installers = {}   # appid -> Installer
        self.order = []        # appids in install order: dependencies first, MAIN last
        self.missing = []      # appids needed without a profile or installer


def analyze(contents, profile, installed, overrides, locale, main_installer=None, steam=False):
    """Analyses an install of `profile` into a bottle that has the ids in `installed`.

    `contents` is the catalog (appid -> profile), `overrides` appid -> override constant,
    `main_installer` the Installer the chosen application comes from (None: its own download).
    """
    result = Analysis()
    if profile is None:
        return result
    installed = set(installed or ())
    excluded = {a for a, o in (overrides or {}).items() if o == constants.OVERRIDE_EXCLUDE}
    tops = [(profile.appid, constants.REASON_MAIN)]
    if steam:
        tops.append((STEAM_APPID, constants.REASON_STEAM))
    tops += [(a, constants.REASON_OVERRIDE) for a, o in sorted((overrides or {}).items())
             if o == constants.OVERRIDE_INCLUDE]
    for appid, reason in tops:
        if appid not in result.reasons:
            result.reasons[appid] = [reason, None]
    # Breadth first, so a dependency is attributed to the nearest application needing it.
    queue = [appid for appid, _ in tops]
    seen = set(queue)
    followed = []
    while queue:
        appid = queue.pop(0)
        if appid in excluded and appid != profile.appid:
            continue
        if appid in installed and appid != profile.appid:
            result.reasons.pop(appid, None)
            continue
        followed.append(appid)
        prof = contents.get(appid) if appid != profile.appid else profile
        for dep in (getattr(prof, "dependencies", None) or []):
            if dep in seen:
                continue
            seen.add(dep)
            if dep in installed:
                continue
            result.reasons[dep] = [constants.REASON_DEPENDENCY, appid]
            queue.append(dep)
    for appid in followed:
        if appid == profile.appid:
            inst = main_installer
            if inst is None:
                inst = choose_installer(profile, locale)
            if inst is None and (profile.app_profile.is_virtual or steam):
                inst = Installer(appid=appid, url="", sha256="", size=0, file="", arguments=[],
                                 language=locale or "", kind="virtual" if not steam else "steam")
        else:
            prof = contents.get(appid)
            inst = choose_installer(prof, locale) if prof is not None else None
        if inst is None:
            result.missing.append(appid)
        else:
            result.installers[appid] = inst
    result.order = install_order(contents, profile, result.installers)
    return result


def install_order(contents, profile, installers):
    """The ids of `installers` with every dependency before what needs it and the chosen
    application last (a cycle, which the catalog refuses, cannot loop here)."""
    order, state = [], {}

    def visit(start):
        stack = [(start, iter(_deps(contents, profile, start)))]
        state[start] = 1
        while stack:
            node, it = stack[-1]
            nxt = next(it, None)
            if nxt is None:
                state[node] = 2
                stack.pop()
                if node in installers and node not in order:
                    order.append(node)
            elif nxt not in state:
                state[nxt] = 1
                stack.append((nxt, iter(_deps(contents, profile, nxt))))

    for appid in sorted(installers, key=lambda a: (a == profile.appid, a)):
        if appid not in state:
            visit(appid)
    if profile.appid in order:
        order.remove(profile.appid)
        order.append(profile.appid)
    return order


def _deps(contents, profile, appid):
    prof = profile if appid == profile.appid else contents.get(appid)
    return list(getattr(prof, "dependencies", None) or [])
