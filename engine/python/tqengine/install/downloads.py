"""Installer files: where they are kept, their names, their checksums, and fetching them when
the engine runs without the application (the application downloads them itself and hands the
file over)."""

import hashlib
import os
import re
import urllib.error
import urllib.request

import tqutils

USER_AGENT = "Mozilla/5.0 (like Gecko) Tamarack"
MAX_INSTALLER_BYTES = 4 * 1024 * 1024 * 1024
TIMEOUT = 120


class DownloadError(Exception):
    pass


def installers_dir():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(tqutils.home_dir(), ".cache")
    return os.path.join(cache, "tamarack", "installers")


def safe_file_name(suggested, fallback="installer"):
    """A plain file name from a name a server suggested: the last path part only, no control
    characters, not hidden."""
    name = str(suggested or "").replace("\\", "/").rsplit("/", 1)[-1]
    name = re.sub(r"[\x00-\x1f\x7f]", "", name).strip().lstrip(".")
    if not name or name in (".", ".."):
        name = fallback
    return name[:200]


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def verify(path, expected):
    """Raises DownloadError unless the file's SHA-256 is `expected`."""
    try:
        actual = sha256_of(path)
    except OSError as e:
        raise DownloadError("Cannot read the installer %s: %s" % (path, e.strerror or e))
    if actual != expected.lower():
        raise DownloadError("The installer %s does not match its checksum (expected %s, got %s)."
                            % (os.path.basename(path), expected, actual))


def fetch(url, folder, file_name, progress=None, cancelled=lambda: False):
    """Downloads `url` into `folder` under a new name based on `file_name`; answers the path.
    A partial file never stays behind."""
    if not url.startswith(("https://", "http://")):
        raise DownloadError("Not downloading from \u201c%s\u201d: not a web address." % url)
    tqutils.makedirs(folder, 0o700)
    base = safe_file_name(file_name)
    stem, ext = os.path.splitext(base)
    n = 1
    while True:
        path = os.path.join(folder, base if n == 1 else "%s-%d%s" % (stem, n, ext))
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
            break
        except FileExistsError:
            n += 1
    try:
        req = urllib.request.Request(url, headers={"User-Agent": USER_AGENT})
        with os.fdopen(fd, "wb") as out, urllib.request.urlopen(req, timeout=TIMEOUT) as resp:
            length = resp.headers.get("Content-Length")
            if progress:
                progress(0, int(length) if length and length.isdigit() else -1)
            total = 0
            while True:
                if cancelled():
                    raise DownloadError("The download was cancelled.")
                chunk = resp.read(1 << 16)
                if not chunk:
                    break
                total += len(chunk)
                if total > MAX_INSTALLER_BYTES:
                    raise DownloadError("The installer at %s is too large." % url)
                out.write(chunk)
                if progress:
                    progress(total, None)
    except (urllib.error.URLError, OSError, ValueError, DownloadError) as e:
        try:
            os.unlink(path)
        except OSError:
            pass
        if isinstance(e, DownloadError):
            raise
        raise DownloadError("Could not download %s: %s" % (url, getattr(e, "reason", e)))
    return path
