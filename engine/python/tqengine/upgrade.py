"""The product upgrade tool `tqupgrade`, run once after the product itself was updated.

  tqupgrade --productid Tamarack [--old-version VERSION] [--install-bottles]

It brings the user's bottles made by an older product up to date (Wine updates each prefix and
its metadata gets the current format), the way `wine --bottle NAME --ux-app true` does for one
bottle, and records the product version it upgraded to. Prefixes in the bottle folder that carry
no product metadata (made by other means) are left alone unless "--install-bottles" is given.
Managed bottles are not touched: they belong to root and are upgraded through `tqbounce`.

Exit status: 0 when every bottle was brought up to date, 1 when one failed (the others are still
upgraded), 2 for a wrong call.
"""

import json
import os
import sys
import time

import tqutils
from . import bottles, winerun

PRODUCT_ID = "Tamarack"
RECORD = "upgrade.json"
USAGE = "usage: tqupgrade --productid Tamarack [--old-version VERSION] [--install-bottles]\n"


class UsageError(Exception):
    pass


def parse(argv):
    options = {"productid": None, "old_version": "", "install_bottles": False}
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("--productid", "--old-version"):
            if i + 1 >= len(argv):
                raise UsageError("%s needs a value" % a)
            options["productid" if a == "--productid" else "old_version"] = argv[i + 1]
            i += 2
        elif a == "--install-bottles":
            options["install_bottles"] = True
            i += 1
        else:
            raise UsageError("unexpected argument %s" % a)
    if options["productid"] != PRODUCT_ID:
        raise UsageError("--productid must name %s" % PRODUCT_ID)
    return options


def outdated_bottles(install_bottles):
    """The user's own bottles that are older than this product's format."""
    result = []
    for b in bottles.list_bottles():
        if b.managed or b.up_to_date or b.metadata_error:
            continue
        has_metadata = os.path.isfile(os.path.join(b.prefix, bottles.METADATA))
        if has_metadata or install_bottles:
            result.append(b)
    return result


def record(options):
    folder = tqutils.config_dir()
    tqutils.makedirs(folder)
    data = {"product_version": tqutils.PRODUCT_VERSION, "old_version": options["old_version"],
            "upgraded": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}
    tqutils.write_file_atomically(os.path.join(folder, RECORD),
                                  json.dumps(data, indent=1, sort_keys=True).encode("utf-8"))


def main(argv):
    if argv and argv[0] in ("-h", "--help"):
        sys.stdout.write(USAGE)
        return 0
    try:
        options = parse(argv)
    except UsageError as e:
        sys.stderr.write("tqupgrade: %s\n%s" % (e, USAGE))
        return 2
    failed = False
    for bottle in outdated_bottles(options["install_bottles"]):
        try:
            bottles.upgrade(bottle.name)
            sys.stdout.write("Upgraded \u201c%s\u201d.\n" % bottle.name)
        except (bottles.BottleError, winerun.WineError, OSError) as e:
            failed = True
            sys.stderr.write("tqupgrade: %s: %s\n" % (bottle.name, e))
    try:
        record(options)
    except OSError as e:
        sys.stderr.write("tqupgrade: %s\n" % e)
        failed = True
    return 1 if failed else 0
