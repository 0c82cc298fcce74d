#!/usr/bin/env bash
# Builds the X server core from Debian's xorg-server-source into a small SDK:
#   <sdk>/include      the core's headers, flattened, plus the generated config headers
#   <sdk>/lib          libxcore.a (every device-independent part) and libxcore_stubs.a
#   <sdk>/src          the device-layer side sources the core expects us to compile (miinitext.c)
# The SDK lives outside the source tree, keyed by the package version and a hash of the
# patches and this script, so a rebuild of the project never rebuilds the core.
# The last line printed on stdout is the SDK directory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tarball=${TQ_XCORE_TARBALL:-/usr/src/xorg-server.tar.xz}
cache_root=${TQ_XCORE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tamarack/xcore}

[ -r "$tarball" ] || { echo "build-core: $tarball not found (apt-get install xorg-server-source)" >&2; exit 1; }
version=$(dpkg-query -W -f='${Version}' xorg-server-source 2>/dev/null || echo unknown)
key=$(cat "$here"/*.patch "$0" | sha256sum | cut -c1-16)
sdk="$cache_root/${version//[:~]/_}-$key"

if [ -f "$sdk/.complete" ]; then
    echo "$sdk"
    exit 0
fi

log() { echo "build-core: $*" >&2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tq-xcore.XXXXXX")
trap 'rm -rf "$work"' EXIT
log "building the X server core $version into $sdk"

tar -C "$work" -xf "$tarball"
src="$work/xorg-server"
bld="$work/build"

# The socket-directory patch applies to a private copy of xtrans placed in the core's own
# include directory, which precedes every system include path.
mkdir -p "$src/include/X11"
cp -r "$(pkg-config --variable=includedir xtrans)/X11/Xtrans" "$src/include/X11/"
for p in "$here"/*.patch; do
    log "applying $(basename "$p")"
    patch -d "$src" -p1 --forward --no-backup-if-mismatch -s < "$p" >&2
done

(cd "$src" && meson setup "$bld" --buildtype=debugoptimized --default-library=static \
    -Dxorg=false -Dxephyr=false -Dxnest=false -Dxvfb=false -Dxwin=false -Dxquartz=false \
    -Dglamor=false -Dglx=false -Dinput_thread=false \
    -Dudev=false -Dudev_kms=false -Dhal=false -Dsystemd_logind=false \
    -Dlisten_tcp=false -Dlisten_unix=true -Dlisten_local=true \
    -Dvendor_name="The X.Org Foundation" \
    -Dmitshm=true -Dxf86bigfont=true -Dscreensaver=true -Dxres=true -Dxace=true \
    -Dxcsecurity=true -Dxinerama=true -Dxv=true -Dxvmc=true -Ddpms=false \
    -Dxselinux=false -Ddga=false -Ddri1=false -Ddri2=false -Ddri3=false -Ddrm=false \
    -Dpciaccess=false -Dlinux_apm=false -Dlinux_acpi=false -Dvgahw=false -Dint10=false \
    -Dsecure-rpc=false -Dxdmcp=true -Dxdm-auth-1=true -Dsha1=libmd \
    -Ddefault_font_path=built-ins \
    -Dxkb_dir=/usr/share/X11/xkb -Dxkb_bin_dir=/usr/bin -Dxkb_output_dir=/tmp \
    -Ddocs=false -Ddevel-docs=false -Ddocs-pdf=false) >&2

grep -q '#define ROOTLESS 1' "$bld/include/dix-config.h" || { log "rootless switches missing"; exit 1; }

libs="dix/libxserver_dix os/libxserver_os mi/libxserver_mi fb/libxserver_fb
      Xext/libxserver_xext Xext/libxserver_xext_vidmode Xi/libxserver_xi xkb/libxserver_xkb
      composite/libxserver_composite damageext/libxserver_damageext dbe/libxserver_dbe
      randr/libxserver_randr render/libxserver_render record/libxserver_record
      xfixes/libxserver_xfixes present/libxserver_present miext/damage/libxserver_miext_damage
      miext/sync/libxserver_miext_sync miext/shadow/libxserver_miext_shadow"
stubs="Xi/libxserver_xi_stubs xkb/libxserver_xkb_stubs"
optional="os/libxlibc"
targets=""
for l in $libs $stubs; do targets="$targets $(dirname "$l")/lib$(basename "$l").a"; done
all_targets=$(ninja -C "$bld" -t targets all)
for l in $optional; do
    if grep -q "^$(dirname "$l")/lib$(basename "$l").a:" <<<"$all_targets"; then
        libs="$libs $l"; targets="$targets $(dirname "$l")/lib$(basename "$l").a"
    fi
done
ninja -C "$bld" -j"$(nproc)" $targets >&2

# meson writes thin archives: collect the objects into real ones, prefixing each object with
# its library so that equal basenames (dix/cursor.c, xfixes/cursor.c) do not replace each other.
stage="$work/stage"
rm -rf "$stage" && mkdir -p "$stage/objs" "$stage/stubobjs" "$stage/sdk/lib" "$stage/sdk/include" "$stage/sdk/src"
collect() { # dest lib...
    local dest=$1; shift
    for l in "$@"; do
        local name; name=$(basename "$l")
        for o in "$bld/$(dirname "$l")/lib$name.a.p/"*.o; do
            cp "$o" "$dest/${name}__$(basename "$o")"
        done
    done
}
# shellcheck disable=SC2086
collect "$stage/objs" $libs
# shellcheck disable=SC2086
collect "$stage/stubobjs" $stubs
ar rcs "$stage/sdk/lib/libxcore.a" "$stage/objs/"*.o
ar rcs "$stage/sdk/lib/libxcore_stubs.a" "$stage/stubobjs/"*.o

# Headers: one flat directory; a clash between two basenames would silently pick one.
for d in include mi fb Xext Xi composite damageext miext/damage miext/shadow miext/sync dbe \
         present randr render xfixes xkb dix os record; do
    for h in "$src/$d"/*.h; do
        [ -e "$h" ] || continue
        b=$(basename "$h")
        if [ -e "$stage/sdk/include/$b" ] && ! cmp -s "$h" "$stage/sdk/include/$b"; then
            [ "$d" = include ] || { log "header clash on $b (keeping the first)"; continue; }
        fi
        [ -e "$stage/sdk/include/$b" ] || cp "$h" "$stage/sdk/include/$b"
    done
done
cp "$bld/include/"*.h "$stage/sdk/include/"
cp "$src/mi/miinitext.c" "$stage/sdk/src/"
echo "$version" > "$stage/sdk/VERSION"

mkdir -p "$(dirname "$sdk")"
rm -rf "$sdk.tmp" && mv "$stage/sdk" "$sdk.tmp"
rm -rf "$sdk" && mv "$sdk.tmp" "$sdk"
touch "$sdk/.complete"
log "done"
echo "$sdk"
