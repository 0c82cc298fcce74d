# Base script of the Tamarack engine, run by the engine bridge before the named script.
# The bridge has imported `tqutils` and set `tqutils.TQ_ROOT`; this checks the set-up that every
# engine script relies on.
import os
import sys

import tqutils

if not tqutils.TQ_ROOT:
    raise RuntimeError("tqutils.TQ_ROOT is not set")

_lib = os.path.join(tqutils.TQ_ROOT, "lib", "python")
if os.path.isdir(_lib) and _lib not in sys.path:
    sys.path.append(_lib)
