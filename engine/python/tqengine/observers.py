"""Change notices of engine objects.

The application observes some keys of engine objects (a bottle's `is_default`, the readiness
keys of its load steps). Engine code reports each change here; the host that embeds the engine
installs a sink (a callable taking the object, the key, the old and the new value, and whether
the change is about to happen) and turns the calls into its own notices. Without a sink the
notices go nowhere.
"""

sink = None


def will_change(obj, key):
    s = sink
    if s is not None:
        s(obj, key, None, None, True)


def did_change(obj, key, old, new):
    s = sink
    if s is not None:
        s(obj, key, old, new, False)
