"""The install wizard tests' catalog, written where the engine finds it for the user whose
XDG folders are in the environment: a recipe signed with a key made on the spot (its public
half added to the user's trusted keys) in the engine's drop-in folder.

    python3 wizard_catalog.py PYTHONDIR FIXTURES {small|generated N}
    python3 wizard_catalog.py PYTHONDIR FIXTURES recipe OUT APPID {trusted|untrusted}
    python3 wizard_catalog.py PYTHONDIR FIXTURES install URL SHA256
    python3 wizard_catalog.py PYTHONDIR FIXTURES feed OUT
    python3 wizard_catalog.py PYTHONDIR FIXTURES install-recipe OUT URL SHA256 BOTTLE
    python3 wizard_catalog.py PYTHONDIR FIXTURES sources URL SHA256
    python3 wizard_catalog.py PYTHONDIR FIXTURES downloads SHA256 NAME=URL...

An install recipe is a trusted recipe holding "TQ Test App" of the install catalog, whose
autorun section chooses it and a new bottle named BOTTLE.

A feed (the recipe feed a web server offers) holds one new application, "Fresh Feed App"
(com.example.fresh), and revokes "Star*Office" (com.example.star) of the small catalog.

The install catalog holds two programs whose installer is the Windows test program in its
/setup mode at URL: "TQ Test App", and "TQ Broken App", whose installer ends with status 3.

The sources catalog holds "Disc Program", which comes on a disc (a folder holding "disc.tag" and
the Windows test program as "setup.exe") or as a download from URL, needs "Runtime Pack" (a
download from URL) and is recommended for Windows 10 bottles and refused for Windows XP ones; and
"Some Tool", to be listed as installed in a bottle.

The downloads catalog holds one program per NAME=URL, each with the Windows test program (of the
given checksum) as its installer at URL.

PYTHONDIR holds the engine's modules (tqengine), FIXTURES the tests' catalog generator. A
recipe names one application of the small catalog in its autorun section; a trusted one is
signed with a key the user trusts, an untrusted one with a key nobody trusts."""
import os
import sys

SMALL = [
    # name, category, extra
    ("com.example.word", "Microsoft Word", "office/words", {
        "localized_names": {"de": "Microsoft Word (Deutsch)"},
        "installers": {"fr": {}, "": {}, "en": {}, "de": {}},
        "description": "<p>Writes letters &amp; <b>books</b>.</p>",
        "details_url": "https://example.invalid/word",
        "download_page_urls": {"": "https://example.invalid/word/download"},
        "medal_rating": 4, "medal_date": "2026-03-04T05:06:07Z"}),
    ("com.example.excel", "Microsoft Excel", "office/sheets", {"medal_rating": 5}),
    ("com.example.wordexcel", "Word Excel Pro", "office/words", {"medal_rating": 3}),
    ("com.example.excelword", "Excel Word Tool", "office/sheets", {"medal_rating": 2}),
    ("com.example.tools", "C:\\Tools Setup", "tools", {
        "description": "Plain text <with> angle brackets", "medal_rating": 1}),
    ("com.example.star", "Star*Office", "office", {"medal_rating": 0, "is_ranked": True}),
    ("com.example.question", "Question?Mark", "tools", {"medal_rating": -1, "is_ranked": True}),
    ("com.example.cafe", "Café Crème", "games", {"medal_rating": 3,
                                                  "medal_date": "2026-02-01T10:00:00+01:00"}),
    ("com.example.beta", "Beta Builder", "tools", {"is_ranked": False, "medal_rating": 0}),
    ("com.example.sp1", "Service Pack One", "components", {"is_application": False,
                                                           "is_component": True}),
    ("com.example.other", "Other Product Thing", "tools", {"products": ["TamarackGames"]}),
    ("com.example.plugin", "Plugin Thing", "tools", {"is_application": False}),
]


def small_catalog(fixtures):
    profiles = []
    categories = {}

    def category(path):
        # Category ids are plain names: "office/words" becomes the id "office.words".
        parent = None
        for i, piece in enumerate(path.split("/")):
            cid = ".".join(path.split("/")[:i + 1])
            categories.setdefault(cid, {"name": piece.title(), "parent": parent})
            parent = cid
        return cid
    for appid, name, cat, extra in SMALL:
        extra = dict(extra)
        installers = extra.pop("installers", None)
        doc = fixtures.profile(appid, name=name, category=category(cat),
                               rating=extra.pop("medal_rating", 3), **extra)
        if installers:
            doc["installers"] = {lang: {"url": "https://installers.invalid/%s/%s/setup.exe"
                                        % (appid, lang or "any"), "sha256": "0" * 64}
                                 for lang in installers}
        profiles.append(doc)
    return fixtures.catalog(profiles, categories)


def install_catalog(fixtures, url, sha256):
    profiles = []
    for appid, name, extra in (("com.example.tqtest", "TQ Test App", []),
                               ("com.example.tqbroken", "TQ Broken App", ["/exit", "3"])):
        doc = fixtures.profile(appid, name=name, url=url, sha256=sha256, rating=4)
        doc["installers"][""]["arguments"] = ["/setup", "/name", name] + extra
        profiles.append(doc)
    return fixtures.catalog(profiles)


def sources_catalog(fixtures, url, sha256):
    setup = ["/setup", "/name"]
    disc = fixtures.profile("com.example.disc", name="Disc Program", url=url, sha256=sha256, rating=4,
                            deps=["com.example.runtime"],
                            templates={"win10": "RECOMMENDED", "winxp": "INCOMPATIBLE"},
                            media=[{"files": ["disc.tag"], "installer": "setup.exe",
                                    "arguments": setup + ["Disc Program"]}])
    disc["installers"][""]["arguments"] = setup + ["Disc Program"]
    runtime = fixtures.profile("com.example.runtime", name="Runtime Pack", url=url, sha256=sha256,
                               is_application=False, is_component=True)
    runtime["installers"][""]["arguments"] = setup + ["Runtime Pack"]
    tool = fixtures.profile("com.example.tool", name="Some Tool", url=url, sha256=sha256)
    return fixtures.catalog([disc, runtime, tool])


def main():
    sys.path.insert(0, sys.argv[1])
    sys.path.insert(0, sys.argv[2])
    import catalog_fixtures as fixtures
    from tqengine.install import profiles, signatures
    key = fixtures.new_key()
    keys_file = signatures.key_files()[-1]
    if sys.argv[3] == "recipe":
        out, appid, trusted = sys.argv[4:7]
        doc = small_catalog(fixtures)
        doc["profiles"] = [p for p in doc["profiles"] if p["appid"] == appid]
        doc["autorun"] = {"appid": appid}
        if trusted == "trusted":
            fixtures.trust(key, os.path.dirname(keys_file))
        fixtures.write_recipe(out, doc, key)
        return
    if sys.argv[3] == "feed":
        fixtures.trust(key, os.path.dirname(keys_file))
        doc = fixtures.catalog([fixtures.profile("com.example.fresh", name="Fresh Feed App",
                                                 category="tools", rating=4)],
                               {"tools": {"name": "Tools", "parent": None}},
                               revoked=["com.example.star"])
        fixtures.write_recipe(sys.argv[4], doc, key)
        return
    if sys.argv[3] == "install-recipe":
        out, url, sha, bottle = sys.argv[4:8]
        doc = install_catalog(fixtures, url, sha)
        doc["profiles"] = doc["profiles"][:1]
        doc["autorun"] = {"appid": "com.example.tqtest", "bottle": bottle}
        fixtures.trust(key, os.path.dirname(keys_file))
        fixtures.write_recipe(out, doc, key)
        return
    if sys.argv[3] == "install":
        doc = install_catalog(fixtures, sys.argv[4], sys.argv[5])
    elif sys.argv[3] == "sources":
        doc = sources_catalog(fixtures, sys.argv[4], sys.argv[5])
    elif sys.argv[3] == "downloads":
        programs = []
        for i, item in enumerate(sys.argv[5:]):
            name, url = item.split("=", 1)
            doc = fixtures.profile("com.example.download%d" % i, name=name, url=url, sha256=sys.argv[4], rating=4)
            doc["installers"][""]["arguments"] = ["/setup", "/name", name]
            doc["installers"][""]["file"] = "setup.exe"
            programs.append(doc)
        doc = fixtures.catalog(programs)
    elif sys.argv[3] == "small":
        doc = small_catalog(fixtures)
    else:
        doc = fixtures.generated(int(sys.argv[4]))
    fixtures.trust(key, os.path.dirname(keys_file))
    os.makedirs(profiles.dropin_dir(), exist_ok=True)
    fixtures.write_recipe(os.path.join(profiles.dropin_dir(), "wizard-tests.trl"), doc, key)


if __name__ == "__main__":
    main()
