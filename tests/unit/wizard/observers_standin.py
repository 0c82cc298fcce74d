"""The engine's notice module as the bridge expects it: change notices through `sink`, delegate
calls through `delegate_sink`."""

sink = None
delegate_sink = None


def will_change(obj, key, kind=1, indexes=None):
    if sink is not None:
        sink(obj, key, None, None, True, kind, indexes)


def did_change(obj, key, old, new, kind=1, indexes=None):
    if sink is not None:
        sink(obj, key, old, new, False, kind, indexes)


def call_delegate(delegate, selector, *args):
    if delegate_sink is not None and delegate is not None:
        delegate_sink(delegate, selector, list(args))
