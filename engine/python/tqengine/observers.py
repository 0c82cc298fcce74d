"""Change notices of engine objects.

The application observes some keys of engine objects (a bottle's `is_default`, its name while it
is renamed, the readiness keys of its load steps). Engine code reports each change here; the host
that embeds the engine installs a sink (a callable taking the object, the key, the old and the
new value, whether the change is about to happen, the kind of change and, for changes of lists,
the indexes changed) and turns the calls into its own notices. Without a sink the notices go
nowhere.

Kinds, as the application's observers know them: SETTING (the whole value was replaced),
INSERTION, REMOVAL and REPLACEMENT (of the list items at `indexes`).
"""

SETTING = 1
INSERTION = 2
REMOVAL = 3
REPLACEMENT = 4

sink = None


def will_change(obj, key, kind=SETTING, indexes=None):
    s = sink
    if s is not None:
        s(obj, key, None, None, True, kind, list(indexes) if indexes is not None else None)


def did_change(obj, key, old, new, kind=SETTING, indexes=None):
    s = sink
    if s is not None:
        s(obj, key, old, new, False, kind, list(indexes) if indexes is not None else None)


# Delegate callbacks. Engine objects with a delegate (the install task) report to it through
# `call_delegate` with the callback's selector ("analyzedBottle:", "categorizedAllBottles", ...)
# and its arguments. The host installs `delegate_sink`, a callable taking the delegate, the
# selector and the list of arguments; it may be called from any engine thread (the host hands
# the call to its own main thread). Without a sink, or without a delegate, nothing is reported.

delegate_sink = None


def call_delegate(delegate, selector, *args):
    s = delegate_sink
    if s is not None and delegate is not None:
        s(delegate, selector, list(args))
