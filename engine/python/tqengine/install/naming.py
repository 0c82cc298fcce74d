"""Names: file-name-safe forms of application names, new bottle names, and values kept per
language."""

import os
import unicodedata

from .. import bottles

MAX_PART = 120


def sanitized_name(name):
    """`name` made safe as one part of a file name: no folder separators or control
    characters, no leading dots or hyphens, trimmed to a sensible length."""
    if not isinstance(name, str):
        return ""
    out = []
    for c in name:
        if c in "/\\\0" or unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp"):
            out.append("_")
        elif c in ":*?\"<>|":
            out.append("_")
        else:
            out.append(c)
    text = " ".join("".join(out).split())
    text = text.lstrip(".-")
    while len(text.encode("utf-8")) > MAX_PART:
        text = text[:-1]
    return text.rstrip()


def user_languages():
    """The user's languages, most preferred first, as short codes ("de", "pt_BR", "pt")."""
    langs = []
    for var in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        value = os.environ.get(var, "")
        for item in value.split(":"):
            item = item.split(".")[0].split("@")[0]
            if not item or item in ("C", "POSIX"):
                continue
            for cand in (item, item.split("_")[0]):
                if cand not in langs:
                    langs.append(cand)
        if langs:
            break
    return langs


def language_value(value, language=None):
    """[language, value] of a value kept per language ({lang: value}, "" for any other
    language): the given language, else the user's, else "", else English, else the first.
    Always two elements; [None, None] when there is nothing."""
    if not isinstance(value, dict) or not value:
        if isinstance(value, str) and value:
            return ["", value]
        return [None, None]
    wanted = ([language] if language else []) + user_languages() + ["", "en"]
    for lang in wanted:
        if lang in value:
            return [lang, value[lang]]
        short = lang.split("_")[0] if lang else lang
        if short in value:
            return [short, value[short]]
    first = sorted(value)[0]
    return [first, value[first]]


def best_locale(languages, current=None):
    if current is not None and current in languages:
        return current
    for lang in user_languages() + ["", "en"]:
        if lang in languages:
            return lang
    return sorted(languages)[0] if languages else ""


def new_bottle_name_error(name, known_names):
    """None when a new bottle may be called `name`, else the reason. Names are compared
    without letter case, as the bottle step does."""
    try:
        bottles.validate_name(name)
    except bottles.BottleError as e:
        return str(e)
    folded = name.casefold()
    for other in known_names:
        if other.casefold() == folded:
            return "There is already a bottle named \u201c%s\u201d." % other
    return None


def unique_bottle_name(base, known_names):
    base = sanitized_name(base) or "New Bottle"
    if base.casefold() == "default":
        base = "New Bottle"
    taken = {n.casefold() for n in known_names}
    if base.casefold() not in taken:
        return base
    n = 2
    while ("%s %d" % (base, n)).casefold() in taken:
        n += 1
    return "%s %d" % (base, n)
