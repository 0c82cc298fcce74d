"""Catalog fixtures for the engine's tests and benchmarks: generated catalogs (profiles with
categories and dependencies), signing keys made on the spot, and recipe files written in the
engine's container format."""

import hashlib
import json
import os
import random

from tqengine.install import container, signatures

PRODUCT = "Tamarack"


def new_key():
    from cryptography.hazmat.primitives.asymmetric import ed25519
    return ed25519.Ed25519PrivateKey.generate()


def trust(key, config_dir):
    """Adds the key's public half to the user's trusted recipe keys."""
    os.makedirs(config_dir, exist_ok=True)
    with open(os.path.join(config_dir, signatures.KEYS_FILE), "a") as f:
        f.write("%s test key\n" % signatures.public_key_line(key))


def profile(appid, name=None, category=None, deps=(), rating=3, url=None, sha256=None,
            **extra):
    doc = {"appid": appid, "name": name or appid.rsplit(".", 1)[-1].title(),
           "is_ranked": rating > 0, "is_application": True, "medal_rating": rating,
           "medal_date": "2026-01-02T03:04:05Z", "description": "<p>%s</p>" % appid,
           "dependencies": list(deps)}
    if category is not None:
        doc["category"] = category
    if url is not None:
        doc["installers"] = {"": {"url": url, "sha256": sha256 or "0" * 64,
                                  "file": url.rsplit("/", 1)[-1]}}
    doc.update(extra)
    return doc


def catalog(profiles, categories=None, revoked=(), autorun=None, products=(PRODUCT,)):
    doc = {"format": 1, "products": list(products), "categories": categories or {},
           "profiles": list(profiles)}
    if revoked:
        doc["revoked"] = list(revoked)
    if autorun:
        doc["autorun"] = autorun
    return doc


def generated(count, seed=1, max_deps=3, base_url="https://installers.invalid/"):
    """A catalog of `count` profiles in a two-level category tree; each profile depends on up
    to `max_deps` profiles listed before it (so there is no cycle) and has one installer per
    language for a few languages."""
    rnd = random.Random(seed)
    categories = {}
    for top in range(8):
        categories["top%d" % top] = {"name": "Category %d" % top, "parent": None}
        for sub in range(6):
            categories["top%d-sub%d" % (top, sub)] = {"name": "Group %d.%d" % (top, sub),
                                                      "parent": "top%d" % top}
    cats = sorted(c for c in categories if "-" in c)
    profiles = []
    for i in range(count):
        appid = "com.example.app%05d" % i
        deps = sorted({"com.example.app%05d" % rnd.randrange(i)
                       for _ in range(rnd.randint(0, max_deps))}) if i else []
        installers = {}
        for lang in ("", "de", "fr")[:rnd.randint(1, 3)]:
            installers[lang] = {"url": "%s%s/%s/setup.exe" % (base_url, appid, lang or "any"),
                                "sha256": hashlib.sha256(appid.encode() + lang.encode())
                                .hexdigest(), "size": 1000 + i}
        profiles.append({
            "appid": appid, "name": "Example Application %d" % i,
            "localized_names": {"de": "Beispielanwendung %d" % i},
            "is_ranked": i % 3 != 0, "is_application": i % 5 != 0, "is_component": i % 5 == 0,
            "category": rnd.choice(cats), "description": "<p>Application number %d.</p>" % i,
            "medal_rating": rnd.randint(-1, 5), "medal_date": "2025-06-01T12:00:00Z",
            "dependencies": deps, "installers": installers,
            "templates": {"win10": "RECOMMENDED", "winxp": "INCOMPATIBLE"},
            "installation_notes": "<p>Notes %d</p>" % i})
    return catalog(profiles, categories)


def chain(count, prefix="com.example.dep"):
    """`count` profiles each depending on the one before, and a main application depending on
    all of them: an analysis with `count` dependencies."""
    deps = []
    profiles = []
    for i in range(count):
        appid = "%s%02d" % (prefix, i)
        profiles.append(profile(appid, deps=deps[-1:], url="https://installers.invalid/%s.exe"
                                % appid, is_component=True, is_application=False))
        deps.append(appid)
    profiles.append(profile("com.example.main", deps=deps,
                            url="https://installers.invalid/main.exe"))
    return catalog(profiles)


def data_bytes(doc):
    return json.dumps(doc, sort_keys=True).encode("utf-8")


def recipe_bytes(doc, key, compress=True, data=None):
    data = data_bytes(doc) if data is None else data
    return container.pack(data, signatures.sign(data, key), compress)


def write_recipe(path, doc, key, compress=True, data=None):
    with open(path, "wb") as f:
        f.write(recipe_bytes(doc, key, compress, data))
    return str(path)


class LocalServer(object):
    """An HTTP server on 127.0.0.1 (a free port) serving the files of one folder, in a thread of
    this process; `url(name)` is a file's address. Use it as a context manager."""

    def __init__(self, folder):
        import functools
        import http.server
        import threading

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=str(folder))
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self._server.server_address[1], name)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)
