"""Plain records that the application reads by key: every key is an attribute (key paths such
as "app_profile.download_urls" walk attributes), and also an item, for callers that look keys
up in a mapping."""


class Record(object):
    def __init__(self, **values):
        self.__dict__ = values

    def __getitem__(self, key):
        try:
            return getattr(self, key)
        except AttributeError:
            raise KeyError(key)

    def __contains__(self, key):
        return hasattr(self, key)

    def get(self, key, default=None):
        return getattr(self, key, default)

    def valueForKey_(self, key):
        return getattr(self, key, None)

    def keys(self):
        return [k for k in self.__dict__ if not k.startswith("_")]

    def __repr__(self):
        ident = self.__dict__.get("appid") or self.__dict__.get("name") or ""
        return "<%s %s>" % (type(self).__name__, ident)


class AppProfile(Record):
    """The part of a profile that the catalog pages show (category, description, ratings,
    download addresses)."""


class Profile(Record):
    """One installation profile of the catalog, keyed by its "appid"."""


class Installer(Record):
    """One installer of a profile for one language: "url", "sha256", "size", "file" (the name
    to save it under), "arguments", "language", "appid"."""


class Recipe(Record):
    """A recipe file after its signature was tested: "malware_appid",
    "useful_for_current_product", "profiles" (appid -> Profile), "autorun" and "error"."""
