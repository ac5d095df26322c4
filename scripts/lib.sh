# Sourced by the project's scripts: what they share, written once.
# shellcheck shell=bash

quarvel_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The one version number, as CMakeLists.txt states it (none in the tool's source archive, whose
# scripts need none).
quarvel_version="$(sed -n 's/^project(Quarvel VERSION \([0-9.]*\).*/\1/p' "$quarvel_root/CMakeLists.txt" 2>/dev/null || true)"
quarvel_homepage="$(sed -n 's/^project(Quarvel .*HOMEPAGE_URL "\([^"]*\)".*/\1/p' "$quarvel_root/CMakeLists.txt" 2>/dev/null || true)"
# The tool: aria2 as Debian 13's source package makes it.
aria2_version=1.37.0
aria2_debian_version=1.37.0+debian-3
# The user's cache: where the tool's builds, its source and the Debian test system are kept.
quarvel_cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quarvel"
aria2_cache="$quarvel_cache/aria2-$aria2_version"

# The Debian mirror the machine's apt sources name (deb822 first, then the one-line form), or
# nothing.
debian_mirror() {
    local mirror
    mirror=$(grep -hs -A3 '^Types:.*deb' /etc/apt/sources.list.d/*.sources |
        sed -n 's/^URIs: *\([^ ]*\/debian\)\/\?$/\1/p' | head -1)
    [ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\/debian\)\/\? .*/\2/p' \
        /etc/apt/sources.list 2>/dev/null | head -1)
    echo "$mirror"
}

# Debian's build flags with every hardening feature, exported, as its own packages are built.
use_hardening_flags() {
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
}

# Waits up to 30 s for a window whose title holds the text (a grep pattern) on the display;
# prints the first such title, quoted, and fails when none came.
wait_for_window_title() {
    local display="$1" pattern="$2" title
    for _ in $(seq 300); do
        title="$(xwininfo -display "$display" -root -tree 2>/dev/null | grep -o "\"[^\"]*$pattern[^\"]*\"" | head -1)"
        if [ -n "$title" ]; then
            echo "$title"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Makes a Windows installer with Debian's NSIS: make_installer VERSION STAGE OUTFILE [VERBOSITY]
make_installer() {
    makensis -V"${4:-2}" -DVERSION="$1" -DSTAGE="$2" -DICON="$quarvel_root/platform/win32/quarvel.ico" \
        -DOUTFILE="$3" -DHOMEPAGE="$quarvel_homepage" "$quarvel_root/packaging/windows/quarvel.nsi"
}
