#!/usr/bin/env bash
# Cross-builds the library's third-party dependencies for Windows x64 (x86_64-w64-mingw32): OpenSSL 3.0 and
# libxml2 2.9 as static libraries, from Debian's own source packages (with Debian's patches), and installs
# them into a cache folder outside the work tree. zlib comes ready-made from libz-mingw-w64-dev.
#
# The folder is keyed by the source package versions, the compiler version and the build options, so a
# second run finds it finished and does nothing. The prefix is printed as the last line of stdout (progress
# goes to stderr), for cmake/toolchains/mingw-w64-x86_64.cmake:
#   prefix=$(scripts/build-windows-deps.sh | tail -n1)
#   cmake -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DQV_WINDOWS_DEPS="$prefix"
#
# Environment:
#   QV_WINDOWS_DEPS_CACHE  cache folder (default ${XDG_CACHE_HOME:-$HOME/.cache}/qvpackager/windows-deps)
#   QV_WINDOWS_DEPS_JOBS   parallel make jobs (default 2: the build machines have two shared cores)
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: scripts/build-windows-deps.sh [--no-check] [--refresh]
  --no-check  skip the final link check (a small program linked against the libraries, run under Wine
              when it is installed)
  --refresh   update the source package lists now, not only when they are more than a day old
EOF
}

check=1
refresh=0
for arg in "$@"; do
    case "$arg" in
    --no-check) check=0 ;;
    --refresh) refresh=1 ;;
    -h | --help) usage && exit 0 ;;
    *) usage >&2 && exit 2 ;;
    esac
done

log() { echo "build-windows-deps: $*" >&2; }
die() { log "error: $*" && exit 1; }

host=x86_64-w64-mingw32
# The POSIX thread model: std::thread and std::mutex need it (the win32 model has neither in GCC 12).
cc=$host-gcc-posix
jobs=${QV_WINDOWS_DEPS_JOBS:-2}
cache_root=${QV_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qvpackager/windows-deps}

# --- Build tools, from Debian's packages (as scripts/install-deps.sh does) ---------------------------------
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev xz-utils perl make)
# Debian's libxml2 patches touch its Makefile.am files, so its build files are regenerated.
packages+=(autoconf automake libtool)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ((${#missing[@]})); then
    log "installing missing packages: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

# Temporary folders, removed however the script ends.
cleanup=()
trap 'rm -rf "${cleanup[@]}"' EXIT

mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd -P)
# One run at a time per cache: a second one waits, then finds the folder finished.
exec 9>"$cache_root/.lock"
flock 9

# --- A private apt configuration that only knows Debian's source packages ----------------------------------
# The machine's own sources stay as they are: this one has its own source list, lists and cache.
apt_dir=$cache_root/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")

# The same Debian mirrors and suites the machine installs its packages from, as deb-src entries.
signed_by=
[ -r /usr/share/keyrings/debian-archive-keyring.gpg ] &&
    signed_by=" [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]"
sources=$(apt-get indextargets --format '$(ORIGIN) $(REPO_URI) $(RELEASE) $(COMPONENT) $(CREATED_BY)' |
          awk -v opts="$signed_by" '$1 == "Debian" && $5 == "Packages" { print "deb-src" opts " " $2 " " $3 " " $4 }' |
          sort -u)
[ -n "$sources" ] || die "no Debian package source is configured on this machine (or its lists were never fetched: run apt-get update)"
if [ ! -f "$apt_dir/sources.list" ] || [ "$sources" != "$(cat "$apt_dir/sources.list")" ]; then
    printf '%s\n' "$sources" >"$apt_dir/sources.list"
    rm -f "$apt_dir/updated"
fi

# Updating the lists costs a few seconds of network; once a day is enough to pick up security releases.
if ((refresh)) || [ -z "$(find "$apt_dir/updated" -mmin -1440 2>/dev/null)" ]; then
    log "updating the source package lists"
    apt-get "${apt_opts[@]}" update >&2
    rm -f "$apt_dir"/fetched-*
    touch "$apt_dir/updated"
fi

# The source versions in the lists for a release series, newest first.
candidate_versions() {
    apt-cache "${apt_opts[@]}" showsrc --only-source "$1" | awk -v series="$2" '
        $1 == "Version:" && index($2, series) == 1 { print $2 }' | sort -u | sort -rV
}
# The version to build: the one fetched last time since the lists were updated (a mirror may lack the
# newest one's files), else the newest in the lists.
planned_version() {
    local version
    if [ -f "$apt_dir/fetched-$1" ]; then
        cat "$apt_dir/fetched-$1"
        return
    fi
    version=$(candidate_versions "$1" "$2" | head -n1)
    [ -n "$version" ] || die "no source package of $1 $2* in the lists"
    echo "$version"
}
openssl_version=$(planned_version openssl 3.0.)
libxml2_version=$(planned_version libxml2 2.9.)

# --- Build options ----------------------------------------------------------------------------------------
# no-module builds the legacy provider into libcrypto: the library loads it by name, and a static build has
# no module folder on the target machine to load it from.
openssl_options=(mingw64 no-shared no-module no-tests)
# The folders libcrypto reads openssl.cnf and loads modules from. Configure on Linux takes "C:/..." for a
# relative path and puts the Linux prefix before it, which Windows reads as relative to the current drive:
# any user could plant a configuration there that loads code. So the usual Windows defaults, writable only
# by administrators, are set on make's command line.
openssl_paths=("OPENSSLDIR=C:/Program Files/Common Files/SSL" "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
               "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
# What the library uses: the tree, SAX and push parsers, XPath; UTF-8 and UTF-16 are built in, so no iconv.
# The catalog is read from memory, never as compressed files or from the network: no zlib, lzma, HTTP or FTP.
libxml2_options=(--disable-shared --enable-static --without-python --without-iconv --without-icu
                 --without-lzma --without-zlib --without-http --without-ftp)

# The package version: the compiler reports only "12-posix".
compiler_version=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)
recipe_hash=$(printf '%s\n' "${openssl_options[@]}" "${openssl_paths[@]}" "${libxml2_options[@]}" \
              "$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)" | sha256sum | cut -c1-12)
marker=.qv-windows-deps-complete
# The folder for the versions in openssl_version and libxml2_version.
# Debian versions hold "+" and "~"; they become "-", since CMake's FindLibXml2 matches the library's path
# as a regular expression and a "+" there keeps it from using the pkg-config flags (LIBXML_STATIC).
set_prefix() {
    local key=openssl-${openssl_version}_libxml2-${libxml2_version}_mingw-gcc-${compiler_version}_${recipe_hash}
    prefix=$cache_root/${key//[^A-Za-z0-9._-]/-}
}
set_prefix

# --- The link check ---------------------------------------------------------------------------------------
# A program that calls into each library, linked statically; run under Wine when it is installed.
link_check() {
    local dir
    dir=$(mktemp -d)
    cleanup+=("$dir")
    cat >"$dir/check.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <libxml/parser.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <zlib.h>
int main(void)
{
    static const char xml[] = "<?xml version=\"1.0\"?><r a=\"1\"/>";
    xmlDocPtr doc = xmlReadMemory(xml, (int)strlen(xml), "check.xml", NULL, XML_PARSE_NONET);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : NULL;
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = context ? OSSL_PROVIDER_load(context, "legacy") : NULL;
    unsigned long crc = crc32(0L, (const Bytef*)"123456789", 9);
    printf("%s\nlibxml2 %s: root <%s>\nlegacy provider: %s\nzlib %s: crc32(\"123456789\") = %08lx\n",
           OpenSSL_version(OPENSSL_VERSION), xmlParserVersion, root ? (const char*)root->name : "(none)",
           legacy ? "loaded" : "missing", zlibVersion(), crc);
    int ok = root && legacy && crc == 0xcbf43926UL;
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(context);
    xmlFreeDoc(doc);
    return ok ? 0 : 1;
}
EOF
    # LIBXML_STATIC: without it the headers declare every function as imported from a DLL.
    $cc -O2 -DLIBXML_STATIC -I"$prefix/include" -I"$prefix/include/libxml2" "$dir/check.c" -o "$dir/check.exe" \
        -static -L"$prefix/lib" -lxml2 -lssl -lcrypto -lz -lws2_32 -lcrypt32 -lbcrypt -luser32 -ladvapi32
    log "link check: check.exe links"
    local wine
    # Debian's wine64 package alone installs no command on the PATH.
    wine=$(command -v wine64 || command -v wine || command -v /usr/lib/wine/wine64 || true)
    if [ -z "$wine" ]; then
        log "link check: Wine is not installed, the program was not run"
        return 0
    fi
    # A throw-away 64-bit Wine prefix, so the user's own is left alone.
    WINEPREFIX=$dir/wine WINEARCH=win64 WINEDEBUG=-all "$wine" "$dir/check.exe" >&2 ||
        die "link check: check.exe failed under Wine"
    # Wine's server outlives the program; it must be done writing the prefix before the prefix goes.
    local wineserver
    wineserver=$(command -v "$(dirname "$wine")/wineserver" || command -v wineserver || true)
    [ -z "$wineserver" ] || WINEPREFIX=$dir/wine "$wineserver" -w
    log "link check: check.exe ran under Wine"
}

# Ends the run when the folder for the versions at hand is finished.
finish_if_built() {
    [ -f "$prefix/$marker" ] || return 0
    log "found $prefix"
    ((check)) && link_check
    echo "$prefix"
    exit 0
}
finish_if_built

# --- Build in a staging folder, install into it with DESTDIR, rename into place when finished ---------------
# Under the lock no other run is building, so staging folders left by a killed run can go.
rm -rf "$cache_root"/.staging-*
stage=$cache_root/.staging-$$
mkdir -p "$stage/src"
cleanup+=("$stage")
destdir=$stage/destdir

# Runs a build step quietly into a log file; shows the end of the log when it fails.
step() {
    local name=$1
    shift
    log "$name"
    "$@" >>"$stage/build.log" 2>&1 || {
        tail -n 40 "$stage/build.log" >&2
        die "$name failed"
    }
}

# Fetches the planned version of a source package into its own folder, or the next older one of the same
# series when a mirror cannot serve it (seen: the newest security release's .dsc missing on a mirror). The
# fallback is logged; the version fetched names the folder, so it is never taken for the newer one.
fetch_source() {
    local package=$1 series=$2 planned=$3 version
    while read -r version; do
        rm -rf "${stage:?}/src/$package" && mkdir -p "$stage/src/$package"
        if (cd "$stage/src/$package" && apt-get "${apt_opts[@]}" source "$package=$version" >>"$stage/build.log" 2>&1); then
            [ "$version" = "$planned" ] || log "warning: $package $planned could not be fetched; building $version"
            echo "$version" >"$apt_dir/fetched-$package"
            echo "$version"
            return
        fi
        log "could not fetch $package $version"
    done < <(candidate_versions "$package" "$series" | awk -v planned="$planned" '$0 == planned { take = 1 } take')
    tail -n 20 "$stage/build.log" >&2
    die "no version of $package $series* could be fetched"
}
log "fetching the source packages openssl $openssl_version and libxml2 $libxml2_version"
openssl_version=$(fetch_source openssl 3.0. "$openssl_version")
libxml2_version=$(fetch_source libxml2 2.9. "$libxml2_version")
set_prefix
finish_if_built
# A folder without its marker cannot come from here (it is renamed into place finished); take no chances.
rm -rf "$prefix"
openssl_src=$(find "$stage/src/openssl" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*')
libxml2_src=$(find "$stage/src/libxml2" -mindepth 1 -maxdepth 1 -type d -name 'libxml2-*')

cd "$openssl_src"
step "configuring OpenSSL" ./Configure "${openssl_options[@]}" "--cross-compile-prefix=$host-" \
    "--prefix=$prefix" --libdir=lib CC=gcc-posix CXX=g++-posix
step "building OpenSSL" make -j"$jobs" build_libs "${openssl_paths[@]}"
step "installing OpenSSL" make install_dev DESTDIR="$destdir"

cd "$libxml2_src"
step "regenerating libxml2's build files" autoreconf -fi
step "configuring libxml2" ./configure --host=$host "--prefix=$prefix" "${libxml2_options[@]}" \
    CC="$cc" CFLAGS="-O2"
step "building libxml2" make -j"$jobs"
step "installing libxml2" make install DESTDIR="$destdir"

# What was built from what, for whoever looks into the folder later.
cat >"$destdir$prefix/$marker" <<EOF
openssl $openssl_version: ${openssl_options[*]} ${openssl_paths[*]}
libxml2 $libxml2_version: ${libxml2_options[*]}
compiler: $cc $compiler_version
EOF
mv "$destdir$prefix" "$prefix"
log "built $prefix"
((check)) && link_check
echo "$prefix"
