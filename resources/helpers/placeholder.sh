#!/bin/sh
# Stands in for a helper program of the bundle that this version does not have yet: it says so
# and ends.
echo "$(basename "$0"): this helper program is not part of this version of Tamarack" >&2
exit 0
