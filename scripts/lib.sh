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
# The libraries the tool maps ports on the router with: Debian 12's, whose source packages the
# Windows build is made from.
miniupnpc_debian_version=2.2.4-1
libnatpmp_debian_version=20150609-7.1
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

# Fetches a Debian source package's files into a folder, checked against the signed Sources
# index: fetch_debian_source PACKAGE VERSION SUITE FOLDER. The machine's own apt configuration
# is left alone: a private apt state reads the suite's source index from the same mirror as the
# machine's Debian packages. The .dsc may be missing from the mirror, so the tarballs are
# fetched by themselves and checked against the index's SHA-256.
fetch_debian_source() {
    local package="$1" version="$2" suite="$3" source_dir="$4" mirror state record pool
    mirror="$(debian_mirror)"
    [ -n "$mirror" ] || { echo "No Debian mirror found in the machine's apt sources." >&2; return 1; }
    state="$(mktemp -d)"
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
        > "$state/sources.list"
    : > "$state/status"
    apt-get -qq -o Dir::State="$state" -o Dir::State::Lists="$state/lists" \
        -o Dir::State::status="$state/status" -o Dir::Etc::SourceList="$state/sources.list" \
        -o Dir::Etc::SourceParts=/nonexistent -o Dir::Cache="$state/cache" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root update >&2
    record=$(/usr/lib/apt/apt-helper cat-file "$state"/lists/*_source_Sources* |
        awk -v p="$package" -v v="$version" '/^Package: /{n=($2==p)} n&&/^Version: /{ok=($2==v)} n&&ok' |
        awk '/^Checksums-Sha256:/{c=1;next} /^[^ ]/{c=0} c')
    rm -rf "$state"
    [ -n "$record" ] || { echo "$package $version is not in $suite's source index." >&2; return 1; }
    case "$package" in lib*) pool="${package:0:4}" ;; *) pool="${package:0:1}" ;; esac
    mkdir -p "$source_dir.part"
    while read -r sha size name; do
        if /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file \
            "$mirror/pool/main/$pool/$package/$name" "$source_dir.part/$name" "SHA256:$sha" >&2; then
            :
        elif [[ "$name" == *.dsc ]]; then
            echo "(the mirror has no $name; the tarballs are checked against the index instead)" >&2
            echo "$record" > "$source_dir.part/Checksums-Sha256"
        else
            echo "Could not fetch $name." >&2
            return 1
        fi
    done <<< "$record"
    rm -rf "$source_dir"
    mv "$source_dir.part" "$source_dir"
}

# Builds libminiupnpc and libnatpmp for 64-bit Windows, static, from Debian's source packages
# with Debian's patches, into PREFIX (include/, lib/, and their licences as LICENSE.NAME).
build_windows_port_mapping_libraries() {
    local prefix="$1" sources="$quarvel_cache/port-mapping-sources" tree p f
    # In the tool's source archive the packages lie beside the scripts.
    [ -d "$quarvel_root/port-mapping-sources" ] && sources="$quarvel_root/port-mapping-sources"
    mkdir -p "$prefix/include" "$prefix/lib"
    [ -s "$sources/miniupnpc/miniupnpc_$miniupnpc_debian_version.debian.tar.xz" ] ||
        fetch_debian_source miniupnpc "$miniupnpc_debian_version" bookworm "$sources/miniupnpc"
    [ -s "$sources/libnatpmp/libnatpmp_$libnatpmp_debian_version.debian.tar.xz" ] ||
        fetch_debian_source libnatpmp "$libnatpmp_debian_version" bookworm "$sources/libnatpmp"
    for p in miniupnpc libnatpmp; do
        tree="$prefix/src/$p"
        mkdir -p "$tree"
        tar xzf "$sources/$p"/*.orig.tar.gz -C "$tree" --strip-components=1
        tar xJf "$sources/$p"/*.debian.tar.xz -C "$tree"
        while read -r f; do
            case "$f" in ''|'#'*) continue ;; esac
            patch -d "$tree" -p1 -s --no-backup-if-mismatch < "$tree/debian/patches/$f"
        done < "$tree/debian/patches/series"
        cp "$tree/LICENSE" "$prefix/LICENSE.$p"
    done
    cmake -S "$prefix/src/miniupnpc" -B "$prefix/src/miniupnpc-build" \
        -DCMAKE_TOOLCHAIN_FILE="$quarvel_root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc -DCMAKE_BUILD_TYPE=Release \
        -DUPNPC_BUILD_SHARED=OFF -DUPNPC_BUILD_TESTS=OFF -DUPNPC_BUILD_SAMPLE=OFF \
        -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$prefix/src/miniupnpc-build" -j"$(nproc)" >/dev/null
    cmake --install "$prefix/src/miniupnpc-build" >/dev/null
    # libnatpmp's Makefile knows no cross-compiler: its three files of the library, as its
    # Windows build makes them (STATICLIB: no DLL linkage).
    for f in natpmp getgateway wingettimeofday; do
        x86_64-w64-mingw32-gcc -O2 -DSTATICLIB -DENABLE_STRNATPMPERR \
            -c "$prefix/src/libnatpmp/$f.c" -o "$prefix/src/libnatpmp/$f.o"
    done
    x86_64-w64-mingw32-ar rcs "$prefix/lib/libnatpmp.a" "$prefix/src/libnatpmp"/*.o
    cp "$prefix/src/libnatpmp/natpmp.h" "$prefix/src/libnatpmp/declspec.h" "$prefix/include/"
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
