#!/usr/bin/env bash
# check_install.sh stage BUILD_DIR PREFIX
#   installs the build into an empty PREFIX.
# check_install.sh layout PREFIX APP_ID SCREENSHOT_URL_BASE
#   checks what the validators do not: each icon has the size its folder
#   names, each screenshot the AppStream data lists was installed with the
#   size stated there, and the launcher starts a program that is installed.
set -euo pipefail

png_size() { # prints WIDTHxHEIGHT from the PNG header
    local b
    read -ra b <<<"$(od -An -tu1 -j16 -N8 "$1")"
    echo "$(((b[0] << 24) + (b[1] << 16) + (b[2] << 8) + b[3]))x$(((b[4] << 24) + (b[5] << 16) + (b[6] << 8) + b[7]))"
}

fail() { echo "error: $*"; status=1; }

case "$1" in
stage)
    rm -rf "$3"
    cmake --install "$2" --prefix "$3" >/dev/null
    ;;
layout)
    prefix=$2 id=$3 base=$4 status=0
    share=$prefix/share
    sizes=()
    for png in "$share"/icons/hicolor/*/apps/"$id".png; do
        dir=$(basename "$(dirname "$(dirname "$png")")")
        [ "$(png_size "$png")" = "$dir" ] || fail "$png is $(png_size "$png"), not $dir"
        sizes+=("${dir%%x*}")
    done
    [ "${sizes[*]}" = "$(printf '%s\n' 16 22 24 32 48 64 128 256 512 | sort | tr '\n' ' ' | sed 's/ $//')" ] ||
        fail "icon sizes: ${sizes[*]}"
    [ -s "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"

    metainfo=$share/metainfo/$id.metainfo.xml
    shots=0
    while read -r width height url; do
        file=$share/git-client/screenshots/${url#"$base/"}
        [ -f "$file" ] || { fail "$url has no installed screenshot"; continue; }
        [ "$(png_size "$file")" = "${width}x${height}" ] ||
            fail "$file is $(png_size "$file"), the metadata says ${width}x${height}"
        shots=$((shots + 1))
    done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(.*\)</image>.*|\1 \2 \3|p' "$metainfo")
    [ "$shots" -gt 0 ] || fail "no screenshots in $metainfo"

    desktop=$share/applications/$id.desktop
    while read -r program; do
        [ -x "$prefix/bin/$program" ] || fail "the launcher runs '$program', which is not installed"
    done < <(sed -n 's/^\(Try\)\?Exec=\([^ ]*\).*/\2/p' "$desktop")
    grep -qx "Icon=$id" "$desktop" || fail "the launcher names another icon"
    exit $status
    ;;
esac
