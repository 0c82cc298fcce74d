"""The privileged launcher `tqbounce`.

The application starts it through pkexec for the three pieces of work on bottles published for
every user of the computer (managed bottles, in the system's managed-bottle folder):

  tqbounce tqbottle --copy SOURCE --bottle NAME --scope managed --install   (publish)
  tqbounce wine --bottle NAME --scope managed --ux-app true                 (upgrade)
  tqbounce tqbottle --delete --bottle NAME --force --scope managed          (delete)

It accepts exactly these three forms and no other tool, option or extra argument, and checks every
bottle name again, whatever the application checked before. It never runs a Windows program as
root: the upgrade of a managed bottle, which runs Wine, gives the bottle to the user who asked
for the duration of the upgrade and runs Wine as that user, and refuses when that user is root.

Run through pkexec (root with PKEXEC_UID set) it trusts nothing of its caller's environment:
the managed-bottle folder is the system's, the source bottle is looked for in the invoking
user's own bottle folder and must belong to that user. Run without privileges it is the plain
tool call with the caller's own rights and environment.

Exit status: 0 when the work was done, 1 when it failed, 2 when the call was refused.
"""

import os
import pwd
import stat
import sys
import unicodedata

import tqutils
from . import bottles

SYSTEM_MANAGED_BOTTLE_DIR = "/var/lib/tamarack/bottles"
REFUSED = 2

PUBLISH_FORM = ["tqbottle", "--copy", None, "--bottle", None, "--scope", "managed", "--install"]
UPGRADE_FORM = ["wine", "--bottle", None, "--scope", "managed", "--ux-app", "true"]
DELETE_FORM = ["tqbottle", "--delete", "--bottle", None, "--force", "--scope", "managed"]
FORMS = (PUBLISH_FORM, UPGRADE_FORM, DELETE_FORM)


class Refused(Exception):
    pass


def check_name(name):
    """Refuses a bottle name that could change what a path or a command line means."""
    if not name:
        raise Refused("an empty bottle name")
    if "/" in name:
        raise Refused("the bottle name %r contains a slash" % name)
    if ".." in name:
        raise Refused("the bottle name %r contains \"..\"" % name)
    if name.startswith("-"):
        raise Refused("the bottle name %r begins with a hyphen" % name)
    if any(unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp") for c in name):
        raise Refused("the bottle name %r contains control characters" % name)
    try:
        bottles.validate_name(name)
    except bottles.BottleError as e:
        raise Refused(str(e))
    return name


def parse(argv):
    """Answers (form, [names]) for an accepted call, else raises Refused."""
    if not argv:
        raise Refused("no tool named")
    forms = [form for form in FORMS if argv[0] == form[0]]
    if not forms:
        raise Refused("the tool %r is not run with privileges" % argv[0])
    # A tool with several forms is told apart by its first option.
    form = next((f for f in forms if len(argv) > 1 and argv[1] == f[1]), forms[0])
    if len(argv) != len(form):
        raise Refused("%s takes exactly the arguments %s" % (
            form[0], " ".join(w if w is not None else "NAME" for w in form[1:])))
    names = []
    for given, wanted in zip(argv, form):
        if wanted is None:
            names.append(check_name(given))
        elif given != wanted:
            raise Refused("unexpected argument %r (expected %r)" % (given, wanted))
    return form, names


class Caller(object):
    """Who asked, and where the bottles are for this run."""

    def __init__(self):
        pkexec_uid = os.environ.get("PKEXEC_UID")
        self.elevated = os.geteuid() == 0 and pkexec_uid is not None
        if self.elevated:
            try:
                self.uid = int(pkexec_uid)
                self.user = pwd.getpwuid(self.uid)
            except (ValueError, KeyError):
                raise Refused("the invoking user %r is unknown" % pkexec_uid)
        else:
            self.uid = os.getuid()
            try:
                self.user = pwd.getpwuid(self.uid)
            except KeyError:
                self.user = None

    def prepare_environment(self):
        if self.elevated:
            # Nothing of the caller's environment reaches the work done as root.
            home = self.user.pw_dir
            keep = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8"}
            os.environ.clear()
            os.environ.update(keep)
            os.environ["TQ_BOTTLE_PATH"] = os.path.join(home, ".local", "share", "Tamarack",
                                                        "Bottles")
            os.environ["TQ_MANAGED_BOTTLE_PATH"] = SYSTEM_MANAGED_BOTTLE_DIR
        elif not tqutils.managed_bottle_dirs():
            os.environ["TQ_MANAGED_BOTTLE_PATH"] = SYSTEM_MANAGED_BOTTLE_DIR


def _walk(path):
    """Every path of a tree, without following links (the top first)."""
    yield path, True
    for dirpath, dirnames, filenames in os.walk(path):
        for name in dirnames + filenames:
            yield os.path.join(dirpath, name), name in dirnames and not os.path.islink(
                os.path.join(dirpath, name))


def make_readable_by_all(path):
    """Published bottles are read by every user: folders 0755, files keep their execute bits."""
    for p, is_dir in _walk(path):
        st = os.lstat(p)
        if stat.S_ISLNK(st.st_mode):
            continue
        mode = stat.S_IMODE(st.st_mode) & ~(stat.S_IWGRP | stat.S_IWOTH)
        mode |= stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH
        if is_dir or mode & stat.S_IXUSR:
            mode |= stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH
        os.chmod(p, mode)


def give_tree(path, uid, gid):
    for p, _ in _walk(path):
        os.lchown(p, uid, gid)


def publish(caller, source, name):
    if caller.elevated:
        src = bottles.require(source, bottles.SCOPE_PRIVATE)
        if os.lstat(os.path.realpath(src.prefix)).st_uid != caller.uid:
            raise bottles.BottleError("The bottle \u201c%s\u201d does not belong to you." % source)
        source = src.name
        tqutils.makedirs(SYSTEM_MANAGED_BOTTLE_DIR, 0o755)
    bottle = bottles.duplicate(name, source, bottles.SCOPE_MANAGED)
    if caller.elevated:
        give_tree(bottle.prefix, 0, 0)
    make_readable_by_all(bottle.prefix)
    sys.stdout.write("Published \u201c%s\u201d as \u201c%s\u201d in %s.\n"
                     % (source, bottle.name, os.path.dirname(bottle.prefix)))


def upgrade(caller, name):
    bottle = bottles.require(name, bottles.SCOPE_MANAGED)
    bottle.require_usable()
    if bottle.up_to_date:
        sys.stdout.write("The bottle \u201c%s\u201d is up to date.\n" % bottle.name)
        return
    if caller.uid == 0:
        raise bottles.BottleError(
            "The bottle \u201c%s\u201d is upgraded by Wine, which never runs as root; ask for "
            "the upgrade as an ordinary user." % bottle.name)
    if not caller.elevated:
        bottles.upgrade(bottle.name)
    else:
        _upgrade_as_user(caller, bottle)
    sys.stdout.write("Upgraded \u201c%s\u201d.\n" % bottle.name)


def _upgrade_as_user(caller, bottle):
    """Lends the managed bottle to the invoking user, runs the upgrade (Wine) as that user, and
    gives the bottle back to root, readable by all, whatever the upgrade did."""
    user = caller.user
    give_tree(bottle.prefix, user.pw_uid, user.pw_gid)
    try:
        sys.stdout.flush()
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                os.setgroups(os.getgrouplist(user.pw_name, user.pw_gid))
                os.setgid(user.pw_gid)
                os.setuid(user.pw_uid)
                os.environ["HOME"] = user.pw_dir
                os.environ["USER"] = os.environ["LOGNAME"] = user.pw_name
                os.chdir(user.pw_dir if os.path.isdir(user.pw_dir) else "/")
                bottles.upgrade(bottle.name)
                status = 0
            except BaseException as e:
                sys.stderr.write("tqbounce: %s\n" % e)
            finally:
                sys.stdout.flush()
                sys.stderr.flush()
                os._exit(status)
        _, status = os.waitpid(pid, 0)
    finally:
        give_tree(bottle.prefix, 0, 0)
        make_readable_by_all(bottle.prefix)
    if os.waitstatus_to_exitcode(status) != 0:
        raise bottles.BottleError("The upgrade of the bottle \u201c%s\u201d failed." % bottle.name)


def delete(name):
    """Deletes a published bottle (its programs are stopped first), nothing else."""
    bottle = bottles.require(name, bottles.SCOPE_MANAGED)
    bottles.delete(bottle.name, True, bottles.SCOPE_MANAGED)
    sys.stdout.write("Deleted the published bottle \u201c%s\u201d.\n" % bottle.name)


def main(argv):
    try:
        form, names = parse(argv)
        caller = Caller()
        caller.prepare_environment()
    except Refused as e:
        sys.stderr.write("tqbounce: refused: %s\n" % e)
        return REFUSED
    try:
        if form is PUBLISH_FORM:
            publish(caller, names[0], names[1])
        elif form is DELETE_FORM:
            delete(names[0])
        else:
            upgrade(caller, names[0])
    except (bottles.BottleError, OSError) as e:
        sys.stderr.write("tqbounce: %s\n" % (e.strerror if isinstance(e, OSError) and e.strerror
                                              else e))
        return 1
    return 0
