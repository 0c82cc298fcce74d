"""Ed25519 signatures of recipe files and the keys that are trusted.

A signature file is JSON: {"key_id": <id>, "signature": <base64 of the 64 signature bytes>}
over the exact bytes of the recipe's data file. A key id is the first 16 hex digits of the
SHA-256 of the raw 32-byte public key.

Trusted keys are a setting, never part of the code: the file "trusted-recipe-keys" in the
product's share folder (the maker's keys, shipped with the product) and the file of the same
name in the user's settings folder. Each line holds one raw public key in base64; text after
it and lines starting with "#" are comments.
"""

import base64
import binascii
import hashlib
import json
import os

import tqutils

KEYS_FILE = "trusted-recipe-keys"
MAX_KEYS_FILE = 256 * 1024
MAX_SIGNATURE_FILE = 4096


class SignatureError(Exception):
    pass


def _ed25519():
    try:
        from cryptography.hazmat.primitives.asymmetric import ed25519
    except ImportError as e:  # python3-cryptography is a dependency of the product
        raise SignatureError("Recipe signatures cannot be tested: %s" % e)
    return ed25519


def key_id(raw_public_key):
    return hashlib.sha256(raw_public_key).hexdigest()[:16]


def key_files():
    return [os.path.join(tqutils.root(), "share", "tamarack", KEYS_FILE),
            os.path.join(tqutils.config_dir(), KEYS_FILE)]


def parse_keys(text):
    """{key id: raw public key} of a keys file's text; bad lines are logged and skipped."""
    keys = {}
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        word = line.split()[0]
        try:
            raw = base64.b64decode(word, validate=True)
        except (binascii.Error, ValueError):
            raw = b""
        if len(raw) != 32:
            tqutils.log_error("Ignoring line %d of the trusted recipe keys: not an Ed25519 public "
                              "key" % number)
            continue
        keys[key_id(raw)] = raw
    return keys


def trusted_keys():
    keys = {}
    for path in key_files():
        try:
            with open(path, "rb") as f:
                data = f.read(MAX_KEYS_FILE + 1)
        except FileNotFoundError:
            continue
        except OSError as e:
            tqutils.log_error("Cannot read the trusted recipe keys in %s: %s" % (path, e))
            continue
        if len(data) > MAX_KEYS_FILE:
            tqutils.log_error("Ignoring %s: the file is too large" % path)
            continue
        keys.update(parse_keys(data.decode("utf-8", "replace")))
    return keys


def parse_signature(data):
    """(key id, signature bytes) of a signature file's bytes; raises SignatureError."""
    if len(data) > MAX_SIGNATURE_FILE:
        raise SignatureError("The signature file is too large.")
    try:
        doc = json.loads(data.decode("utf-8"))
        kid = doc["key_id"]
        sig = base64.b64decode(doc["signature"], validate=True)
    except (ValueError, KeyError, TypeError, UnicodeDecodeError, binascii.Error):
        raise SignatureError("The signature file is damaged.")
    if not isinstance(kid, str) or len(sig) != 64:
        raise SignatureError("The signature file is damaged.")
    return kid, sig


def verify(data, signature_data, keys=None):
    """Answers the key id when `signature_data` is a good signature of `data` by a trusted key;
    raises SignatureError with the reason otherwise."""
    kid, sig = parse_signature(signature_data)
    keys = trusted_keys() if keys is None else keys
    raw = keys.get(kid)
    if raw is None:
        raise SignatureError("The recipe is signed by a key that is not trusted (%s)." % kid)
    ed25519 = _ed25519()
    from cryptography.exceptions import InvalidSignature
    try:
        ed25519.Ed25519PublicKey.from_public_bytes(raw).verify(sig, data)
    except InvalidSignature:
        raise SignatureError("The recipe's signature does not match its contents.")
    return kid


def sign(data, private_key):
    """The signature file's bytes for `data` (a cryptography Ed25519PrivateKey); used by the
    tools that make recipes and by the tests, which make their own keys."""
    from cryptography.hazmat.primitives import serialization
    raw = private_key.public_key().public_bytes(serialization.Encoding.Raw,
                                                serialization.PublicFormat.Raw)
    doc = {"key_id": key_id(raw),
           "signature": base64.b64encode(private_key.sign(data)).decode("ascii")}
    return json.dumps(doc).encode("utf-8")


def public_key_line(private_key):
    from cryptography.hazmat.primitives import serialization
    raw = private_key.public_key().public_bytes(serialization.Encoding.Raw,
                                                serialization.PublicFormat.Raw)
    return base64.b64encode(raw).decode("ascii")
