#!/usr/bin/env bash
# check_package.sh BUILD_DIR WORK_DIR
# Makes the Debian package from the build and checks it without installing it:
# it holds exactly what the install rules install, every dependency is
# satisfiable on this machine, and lintian finds no errors.
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$(realpath "$work"/*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" control | grep -E '^ ?(Depends|Recommends):'

DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
if ! diff -u --label "install manifest" --label "package contents" \
    <(sort "$build/install_manifest.txt") \
    <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort); then
    echo "error: the package does not hold what the install rules install"
    exit 1
fi

# dpkg unpacks it (no clash with installed files); apt resolves every
# dependency from installed or installable packages.
dpkg --dry-run --install "$deb"
apt-get install --simulate --quiet "$deb" | grep -E '^(Inst|Conf) '

lintian --fail-on error "$deb"
