#!/bin/sh
# Builds the release archive dist/quenvale-VERSION.zip: the deliverables
# (Quenvale.dll, launcher.exe, qvtool.exe), the public header, both import
# libraries, the 64-bit Quenvale.dll and its two import libraries (below
# x64/), each DLL's PDB beside it, the CMake package (lib/cmake/Quenvale/) and a pkg-config file per
# width, the samples and the docs, with a SHA256SUMS file. The version is
# the one the 32-bit build wrote to VERSION (from the top-level project());
# the version resources of both DLLs and of qvtool.exe must carry it, and
# launcher.exe, whose one resource is its icon group, must carry none.
#
#   tools/release.sh                      install, build build/win32 and build/win64, package into dist/
#   tools/release.sh --no-build WIN32_BUILD WIN64_BUILD OUT
#                                         package existing cross builds into OUT
#
# The archive is put together here from a written list rather than by
# CMake's install() rules and CPack: it takes files from two build trees of
# different widths and from the source tree, checks each DLL's width and that
# every file is there before anything is written, and puts SHA256SUMS inside
# the archive. CPack packages one build tree; the other width's files would
# come in through a cache path, the checks and the checksum file would need
# install(CODE) scripts, and the refusals that tools/check_release.py tests
# on bare folders of files would need configured trees. The list below is the
# archive's one definition; check_release.py holds the expectation apart.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WIN32_BUILD="$ROOT/build/win32"
WIN64_BUILD="$ROOT/build/win64"
OUT="$ROOT/dist"
USAGE="usage: $0 [--no-build WIN32_BUILD WIN64_BUILD OUT]"

if [ "$1" = "--no-build" ]; then
    [ $# -eq 4 ] || { echo "$USAGE" >&2; exit 2; }
    WIN32_BUILD=$2
    WIN64_BUILD=$3
    OUT=$4
else
    [ $# -eq 0 ] || { echo "$USAGE" >&2; exit 2; }
    "$ROOT/tools/install-deps.sh"
    . "$ROOT/tools/configure.sh"
    for width in win32 win64; do
        cross_configure "$ROOT/build/$width" $width
        cmake --build "$ROOT/build/$width" -j "$(nproc)"
    done
fi

fail() {
    echo "release.sh: $*" >&2
    exit 1
}

[ -f "$WIN32_BUILD/VERSION" ] || fail "$WIN32_BUILD/VERSION is missing: configure the cross build first"

# The machine field of a PE file's header: 014c for i386, 8664 for x86-64.
pe_machine() {
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
VERSION=$(cat "$WIN32_BUILD/VERSION")
NAME="quenvale-$VERSION"

# Source in the build or the tree, and its place in the archive.
FILES="
bin/Quenvale.dll:$WIN32_BUILD/bin/Quenvale.dll
bin/Quenvale.pdb:$WIN32_BUILD/bin/Quenvale.pdb
bin/launcher.exe:$WIN32_BUILD/bin/launcher.exe
bin/qvtool.exe:$WIN32_BUILD/bin/qvtool.exe
lib/libQuenvale.dll.a:$WIN32_BUILD/lib/libQuenvale.dll.a
lib/Quenvale.lib:$WIN32_BUILD/lib/Quenvale.lib
x64/bin/Quenvale.dll:$WIN64_BUILD/bin/Quenvale.dll
x64/bin/Quenvale.pdb:$WIN64_BUILD/bin/Quenvale.pdb
x64/lib/libQuenvale.dll.a:$WIN64_BUILD/lib/libQuenvale.dll.a
x64/lib/Quenvale.lib:$WIN64_BUILD/lib/Quenvale.lib
lib/cmake/Quenvale/QuenvaleConfig.cmake:$ROOT/cmake/QuenvaleConfig.cmake
lib/cmake/Quenvale/QuenvaleConfigVersion.cmake:$WIN32_BUILD/package/QuenvaleConfigVersion.cmake
lib/pkgconfig/quenvale.pc:$WIN32_BUILD/package/quenvale-32.pc
x64/lib/pkgconfig/quenvale.pc:$WIN32_BUILD/package/quenvale-64.pc
include/Quenvale.h:$ROOT/include/Quenvale.h
docs/configuration.md:$ROOT/docs/configuration.md
docs/host-integration.md:$ROOT/docs/host-integration.md
docs/launcher.md:$ROOT/docs/launcher.md
docs/qvtool.md:$ROOT/qvtool/README.md
samples/README.md:$ROOT/samples/README.md
samples/Quenvale.CFG:$ROOT/samples/Quenvale.CFG
samples/launcher.inf:$ROOT/samples/launcher.inf
samples/host/quenvale_host.h:$ROOT/samples/host/quenvale_host.h
samples/host/quenvale_host.c:$ROOT/samples/host/quenvale_host.c
samples/host/key_events.h:$ROOT/samples/host/key_events.h
samples/host/key_events.c:$ROOT/samples/host/key_events.c
samples/host/main.c:$ROOT/samples/host/main.c
samples/client/minimal_client.c:$ROOT/samples/client/minimal_client.c
"

# Every file first, so that nothing is half written when one is missing.
for entry in $FILES; do
    source=${entry#*:}
    [ -f "$source" ] || fail "$source is missing (build the cross builds with tools/build.sh first)"
done
# Two builds given the wrong way round would ship each DLL in the other's place.
[ "$(pe_machine "$WIN32_BUILD/bin/Quenvale.dll")" = 014c ] ||
    fail "$WIN32_BUILD/bin/Quenvale.dll is not a 32-bit DLL"
[ "$(pe_machine "$WIN64_BUILD/bin/Quenvale.dll")" = 8664 ] ||
    fail "$WIN64_BUILD/bin/Quenvale.dll is not a 64-bit DLL"
# A debugger takes a PDB only when it carries the GUID and age of its DLL's
# debug directory: a PDB left from another build would ship useless.
for build in "$WIN32_BUILD" "$WIN64_BUILD"; do
    python3 "$ROOT/tools/pe_image.py" "$build/bin/Quenvale.dll" "$build/bin/Quenvale.pdb" >&2 ||
        fail "$build/bin/Quenvale.pdb is not the PDB of $build/bin/Quenvale.dll"
done
# Installers and support desks tell releases apart by the version
# resources: a binary left from an older build of one width would ship
# under the new version's name.
python3 "$ROOT/tools/pe_version.py" "$VERSION" "$WIN32_BUILD/bin/Quenvale.dll" \
    "$WIN32_BUILD/bin/qvtool.exe" "$WIN64_BUILD/bin/Quenvale.dll" >&2 ||
    fail "the binaries do not all carry version $VERSION"
# A launcher.exe of an older build carried one.
python3 "$ROOT/tools/pe_version.py" --none "$WIN32_BUILD/bin/launcher.exe" >&2 ||
    fail "launcher.exe must carry no version resource"

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT INT TERM
for entry in $FILES; do
    target="$STAGE/$NAME/${entry%%:*}"
    mkdir -p "$(dirname "$target")"
    cp "${entry#*:}" "$target"
done
# Written outside the folder first, so that the list does not name itself.
(cd "$STAGE/$NAME" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum) \
    >"$STAGE/SHA256SUMS"
mv "$STAGE/SHA256SUMS" "$STAGE/$NAME/SHA256SUMS"

rm -f "$OUT/$NAME.zip"
(cd "$STAGE" && zip -q -r -X "$OUT/$NAME.zip" "$NAME")
echo "$OUT/$NAME.zip"
