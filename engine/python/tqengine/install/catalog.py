"""The data of recipe files and the catalog of profiles made from them.

A recipe's data file is JSON:

    {"format": 1,
     "products": ["Tamarack"],                      products the recipe is for
     "categories": {"<id>": {"name": "Office", "parent": "<id>" or null}},
     "profiles": [<profile>, ...],
     "revoked": ["<appid>", ...],                    the feed's list of revoked recipes
     "autorun": {"appid": ..., "locale": ..., "bottle": ..., "template": ...}}

and a profile is

    {"appid", "name", "localized_names": {lang: name}, "is_ranked", "is_application",
     "is_component", "products", "details_url", "contributors_html", "category": "<id>",
     "raw_category", "description", "is_supported", "is_virtual", "medal_rating" (-1..5),
     "medal_date", "download_page_urls": {lang: url}, "dependencies": [appid, ...],
     "installers": {lang: {"url", "sha256", "size", "file", "arguments"}},   "" = any language
     "media": [{"files": [relative path, ...], "installer": relative path, "arguments": [...]}],
     "installation_notes", "post_install_url", "steam_id",
     "templates": {template id: "RECOMMENDED" | "COMPATIBLE" | "INCOMPATIBLE"}}

A file is taken whole or not at all: any fault (a name that could leave a folder, a category or
dependency cycle, a rating outside -1..5, a bad checksum or address) refuses it with the reason.
"""

import contextlib
import gc
import json
import re

from . import constants
from .records import AppProfile, Installer, Profile

FORMAT = 1
APPID_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._+-]{0,199}\Z")
SHA256_RE = re.compile(r"^[0-9a-fA-F]{64}\Z")
LANG_RE = re.compile(r"^([A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})*)?\Z")
URL_RE = re.compile(r"^https?://[^\s\x00-\x1f\x7f]+\Z")
FILE_NAME_RE = re.compile(r"^[^/\\\x00-\x1f.][^/\\\x00-\x1f]{0,199}\Z")
TEMPLATE_CATEGORIES = ("RECOMMENDED", "COMPATIBLE", "INCOMPATIBLE")
MAX_PROFILES = 100000


class CatalogError(Exception):
    pass


def _fail(message, *args):
    raise CatalogError(message % args if args else message)


def _str(value, what, default=""):
    if value is None:
        return default
    if not isinstance(value, str):
        _fail("%s is not text.", what)
    return value


def _bool(value, what, default=False):
    if value is None:
        return default
    if not isinstance(value, bool):
        _fail("%s is not true or false.", what)
    return value


def _dict(value, what):
    if value is None:
        return {}
    if not isinstance(value, dict):
        _fail("%s is not a table.", what)
    return value


def _list(value, what):
    if value is None:
        return []
    if not isinstance(value, list):
        _fail("%s is not a list.", what)
    return value


def check_appid(appid, what="An application id"):
    if not isinstance(appid, str) or not APPID_RE.match(appid) or ".." in appid:
        _fail("%s \u201c%s\u201d is not allowed.", what, appid)
    return appid


def check_file_name(name, what):
    """A plain file name: no folder part, not hidden, no control characters."""
    if not isinstance(name, str) or not FILE_NAME_RE.match(name):
        _fail("%s \u201c%s\u201d is not a plain file name.", what, name)
    return name


def check_relative_path(path, what):
    """A path inside a folder, "/" separated, with no ".." or absolute part."""
    if not isinstance(path, str) or not path or path.startswith("/") or "\\" in path:
        _fail("%s \u201c%s\u201d is not a relative path.", what, path)
    parts = path.split("/")
    if any(p in ("", ".", "..") or "\0" in p for p in parts):
        _fail("%s \u201c%s\u201d is not a relative path.", what, path)
    return path


def _url(value, what, allow_empty=True):
    value = _str(value, what)
    if not value and allow_empty:
        return value
    if not URL_RE.match(value):
        _fail("%s \u201c%s\u201d is not a web address.", what, value)
    return value


def _lang_table(value, what, check):
    table = {}
    for lang, item in _dict(value, what).items():
        if not isinstance(lang, str) or not LANG_RE.match(lang):
            _fail("%s has a bad language \u201c%s\u201d.", what, lang)
        table[lang] = check(item, what)
    return table


def _category_paths(categories):
    """{category id: "A/B/C"} from the id -> {name, parent} table; refuses cycles."""
    table = {}
    for cid, entry in _dict(categories, "The category table").items():
        if not isinstance(cid, str) or not APPID_RE.match(cid):
            _fail("The category id \u201c%s\u201d is not allowed.", cid)
        entry = _dict(entry, "The category \u201c%s\u201d" % cid)
        name = _str(entry.get("name"), "The name of category \u201c%s\u201d" % cid)
        if not name or "/" in name:
            _fail("The category \u201c%s\u201d has no usable name.", cid)
        parent = entry.get("parent")
        if parent is not None and not isinstance(parent, str):
            _fail("The parent of category \u201c%s\u201d is not an id.", cid)
        table[cid] = (name, parent)
    paths = {}
    for cid in table:
        chain, seen, cur = [], set(), cid
        while cur is not None:
            if cur in seen:
                _fail("The categories \u201c%s\u201d form a cycle.", "\u201d, \u201c".join(sorted(seen)))
            if cur not in table:
                _fail("The category \u201c%s\u201d has an unknown parent \u201c%s\u201d.", cid, cur)
            seen.add(cur)
            chain.append(table[cur][0])
            cur = table[cur][1]
        paths[cid] = "/".join(reversed(chain))
    return paths


def _installer(value, appid, lang):
    value = _dict(value, "The installer")
    sha = _str(value.get("sha256"), "The installer's checksum")
    if not SHA256_RE.match(sha):
        _fail("The installer has no valid sha256 checksum.")
    url = _url(value.get("url"), "The installer's address", allow_empty=False)
    name = value.get("file") or url.rstrip("/").rsplit("/", 1)[-1].split("?", 1)[0]
    check_file_name(name, "The installer's file name")
    size = value.get("size", 0)
    if isinstance(size, bool) or not isinstance(size, int) or size < 0:
        _fail("The installer has a bad size.")
    args = [_str(a, "An installer argument")
            for a in _list(value.get("arguments"), "The installer's arguments")]
    return Installer(url=url, sha256=sha.lower(), size=size, file=name, arguments=args,
                     language=lang, appid=appid)


def _media(value):
    rules = []
    for rule in _list(value, "The media rules"):
        rule = _dict(rule, "A media rule")
        files = [check_relative_path(f, "A media file")
                 for f in _list(rule.get("files"), "The media files")]
        installer = rule.get("installer")
        if installer is not None:
            check_relative_path(installer, "The media installer")
        args = [_str(a, "A media argument") for a in _list(rule.get("arguments"), "Arguments")]
        if not files and installer is None:
            _fail("A media rule names no file.")
        rules.append({"files": files, "installer": installer, "arguments": args})
    return rules


def _profile(doc, categories, products, index):
    doc = _dict(doc, "Profile %d" % (index + 1))
    appid = check_appid(doc.get("appid"))
    try:
        return _profile_fields(doc, appid, categories, products)
    except CatalogError as e:
        raise CatalogError("The profile \u201c%s\u201d: %s" % (appid, e))


def _profile_fields(doc, appid, categories, products):
    name = _str(doc.get("name"), "The name")
    rating = doc.get("medal_rating", 0)
    if isinstance(rating, bool) or not isinstance(rating, int) or not -1 <= rating <= 5:
        _fail("the rating %r is outside -1 to 5.", rating)
    cid = doc.get("category")
    if cid is None:
        category = ""
    elif isinstance(cid, str) and cid in categories:
        category = categories[cid]
    else:
        _fail("the category \u201c%s\u201d is unknown.", cid)
    raw_category = _str(doc.get("raw_category"), "The raw category", category)
    profile_products = [_str(p, "A product") for p in _list(doc.get("products"), "Products")] \
        or list(products)
    installers = {}
    for lang, value in _dict(doc.get("installers"), "The installers").items():
        if not LANG_RE.match(lang):
            _fail("an installer has a bad language \u201c%s\u201d.", lang)
        try:
            installers[lang] = _installer(value, appid, lang)
        except CatalogError as e:
            raise CatalogError("(%s) %s" % (lang or "any language", e))
    deps = []
    for dep in _list(doc.get("dependencies"), "The dependencies"):
        check_appid(dep, "A dependency")
        if dep == appid:
            _fail("it depends on itself.")
        if dep not in deps:
            deps.append(dep)
    prefs = {}
    for template, value in _dict(doc.get("templates"), "The templates").items():
        if not isinstance(template, str) or value not in TEMPLATE_CATEGORIES:
            _fail("a template preference is not one of %s.", ", ".join(TEMPLATE_CATEGORIES))
        prefs[template] = value
    steam = doc.get("steam_id")
    if steam is not None and (not isinstance(steam, str) or not steam.isdigit()):
        _fail("the Steam id is not a number.")
    app = AppProfile(
        category=category, raw_category=raw_category,
        is_supported=_bool(doc.get("is_supported"), "is_supported", True),
        is_virtual=_bool(doc.get("is_virtual"), "is_virtual", False),
        description=_str(doc.get("description"), "The description"),
        download_urls={lang: inst.url for lang, inst in installers.items()},
        download_page_urls=_lang_table(doc.get("download_page_urls"), "Download pages", _url),
        medal_rating=rating,
        medal_date=_str(doc.get("medal_date"), "The rating date") or None)
    return Profile(
        appid=appid, name=name,
        localized_names=_lang_table(doc.get("localized_names"), "Localized names", _str),
        is_ranked=_bool(doc.get("is_ranked"), "is_ranked", False),
        is_application=_bool(doc.get("is_application"), "is_application", True),
        is_component=_bool(doc.get("is_component"), "is_component", False),
        products=profile_products,
        is_for_current_product=constants.PRODUCT_ID in profile_products,
        details_url=_url(doc.get("details_url"), "The details address"),
        contributors_html=_str(doc.get("contributors_html"), "Contributors"),
        app_profile=app, dependencies=deps, installers=installers,
        installer_languages=sorted(installers),
        media=_media(doc.get("media")),
        installation_notes=_str(doc.get("installation_notes"), "Installation notes"),
        post_install_url=_url(doc.get("post_install_url"), "The post-install address"),
        steam_id=steam, template_preferences=prefs)


def check_dependency_cycles(profiles):
    """Refuses a set of profiles whose dependencies (among themselves) form a cycle."""
    WHITE, GREY, BLACK = 0, 1, 2
    colour = {}
    for start in profiles:
        if colour.get(start):
            continue
        stack = [(start, iter(profiles[start].dependencies))]
        colour[start] = GREY
        while stack:
            node, it = stack[-1]
            nxt = next(it, None)
            if nxt is None:
                colour[node] = BLACK
                stack.pop()
            elif nxt in profiles:
                c = colour.get(nxt, WHITE)
                if c == GREY:
                    cycle = [n for n, _ in stack]
                    cycle = cycle[cycle.index(nxt):] + [nxt]
                    _fail("The dependencies %s form a cycle.", " \u2192 ".join(cycle))
                if c == WHITE:
                    colour[nxt] = GREY
                    stack.append((nxt, iter(profiles[nxt].dependencies)))


class Parsed(object):
    """A recipe's data after checking."""

    def __init__(self, profiles, products, revoked, autorun):
        self.profiles = profiles
        self.products = products
        self.revoked = revoked
        self.autorun = autorun


@contextlib.contextmanager
def _collector_paused():
    """The cyclic garbage collector kept from running while a catalog is built: the tens of
    thousands of objects it makes form no cycles, yet each batch of them would start a
    collection over everything alive (about half the time of a large catalog)."""
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if was_enabled:
            gc.enable()


def parse(data):
    """Parses and checks a recipe's data bytes; raises CatalogError with the reason."""
    with _collector_paused():
        return _parse(data)


def _parse(data):
    try:
        doc = json.loads(data.decode("utf-8"))
    except UnicodeDecodeError:
        _fail("The recipe data is not UTF-8 text.")
    except ValueError as e:
        _fail("The recipe data is not valid JSON (%s).", e)
    doc = _dict(doc, "The recipe")
    if doc.get("format") != FORMAT:
        _fail("The recipe is of an unknown format %r.", doc.get("format"))
    products = [_str(p, "A product") for p in _list(doc.get("products"), "The products")]
    categories = _category_paths(doc.get("categories"))
    entries = _list(doc.get("profiles"), "The profiles")
    if len(entries) > MAX_PROFILES:
        _fail("The recipe holds too many profiles.")
    profiles = {}
    for index, entry in enumerate(entries):
        profile = _profile(entry, categories, products, index)
        if profile.appid in profiles:
            _fail("The profile \u201c%s\u201d appears twice.", profile.appid)
        profiles[profile.appid] = profile
    check_dependency_cycles(profiles)
    revoked = set(check_appid(a, "A revoked id") for a in _list(doc.get("revoked"), "Revoked"))
    autorun = _dict(doc.get("autorun"), "The autorun section")
    for key in ("appid", "locale", "bottle", "template"):
        _str(autorun.get(key), "The autorun %s" % key)
    if autorun.get("appid"):
        check_appid(autorun["appid"])
    return Parsed(profiles, products, revoked, dict(autorun))


def unknown_profile():
    """The profile of applications that are not in the catalog."""
    app = AppProfile(category="", raw_category="", is_supported=True, is_virtual=False,
                     description="An application that is not in the catalog: choose its "
                                 "installer and a bottle.",
                     download_urls={}, download_page_urls={}, medal_rating=0, medal_date=None)
    return Profile(appid=constants.UNKNOWN_APPID, name="Unlisted application",
                   localized_names={}, is_ranked=True, is_application=True, is_component=False,
                   products=[constants.PRODUCT_ID], is_for_current_product=True,
                   details_url="", contributors_html="", app_profile=app, dependencies=[],
                   installers={}, installer_languages=[], media=[], installation_notes="",
                   post_install_url="", steam_id=None, template_preferences={})
