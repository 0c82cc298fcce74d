"""Installer media: which profiles a volume or folder is the installer of, and which file on it
to run. Names on discs vary in letter case, so paths are matched without case."""

import os

SETUP_NAMES = ("setup.exe", "install.exe", "setup.msi", "install.msi")


def resolve(folder, relative):
    """The path of `relative` ("/"-separated) inside `folder`, matching each part without
    letter case; None when absent. Never leaves `folder`."""
    current = folder
    for part in relative.split("/"):
        if part in ("", ".", ".."):
            return None
        try:
            entries = os.listdir(current)
        except OSError:
            return None
        if part in entries:
            match = part
        else:
            folded = part.casefold()
            match = next((e for e in sorted(entries) if e.casefold() == folded), None)
        if match is None:
            return None
        current = os.path.join(current, match)
    return current


def matching_rule(path, profile):
    """The first media rule of `profile` that `path` (a folder) satisfies, else None."""
    if not path or not os.path.isdir(path):
        return None
    for rule in getattr(profile, "media", None) or []:
        names = list(rule["files"]) + ([rule["installer"]] if rule.get("installer") else [])
        if names and all(resolve(path, n) is not None for n in names):
            return rule
    return None


def matches(path, profile):
    return matching_rule(path, profile) is not None


def installer_in(path, profile):
    """(file to run, arguments) for the installer source `path`: the file itself, or in a
    folder the profile's media installer, else a usual set-up program; (None, []) if none."""
    if os.path.isfile(path):
        rule = None
        return path, []
    rule = matching_rule(path, profile) if profile is not None else None
    if rule is not None and rule.get("installer"):
        return resolve(path, rule["installer"]), list(rule.get("arguments") or [])
    for name in SETUP_NAMES:
        found = resolve(path, name)
        if found is not None and os.path.isfile(found):
            return found, []
    return None, []


def profiles_for_volume(path, contents, show_untested=True, current_product_only=True):
    found = []
    for profile in contents.values():
        if current_product_only and not getattr(profile, "is_for_current_product", False):
            continue
        if not show_untested and not getattr(profile, "is_ranked", False):
            continue
        if matches(path, profile):
            found.append(profile)
    return found
