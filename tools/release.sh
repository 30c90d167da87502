#!/bin/sh
# Builds the release archive dist/quenvale-VERSION.zip: the deliverables
# (Quenvale.dll, launcher.exe, qvtool.exe), the public header, both import
# libraries, the samples and the docs, with a SHA256SUMS file. The version
# is the one the build wrote to VERSION (from the top-level project()).
#
#   tools/release.sh                               install, build build/win32, package into dist/
#   tools/release.sh --no-build WIN32_BUILD OUT    package an existing cross build into OUT
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WIN32_BUILD="$ROOT/build/win32"
OUT="$ROOT/dist"

if [ "$1" = "--no-build" ]; then
    [ $# -eq 3 ] || { echo "usage: $0 [--no-build WIN32_BUILD OUT]" >&2; exit 2; }
    WIN32_BUILD=$2
    OUT=$3
else
    [ $# -eq 0 ] || { echo "usage: $0 [--no-build WIN32_BUILD OUT]" >&2; exit 2; }
    "$ROOT/tools/install-deps.sh"
    cmake -S "$ROOT" -B "$WIN32_BUILD" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-w64-mingw32.cmake" >/dev/null
    cmake --build "$WIN32_BUILD" -j "$(nproc)"
fi

fail() {
    echo "release.sh: $*" >&2
    exit 1
}

[ -f "$WIN32_BUILD/VERSION" ] || fail "$WIN32_BUILD/VERSION is missing: configure the cross build first"
VERSION=$(cat "$WIN32_BUILD/VERSION")
NAME="quenvale-$VERSION"

# Source in the build or the tree, and its place in the archive.
FILES="
bin/Quenvale.dll:$WIN32_BUILD/bin/Quenvale.dll
bin/launcher.exe:$WIN32_BUILD/bin/launcher.exe
bin/qvtool.exe:$WIN32_BUILD/bin/qvtool.exe
lib/libQuenvale.dll.a:$WIN32_BUILD/lib/libQuenvale.dll.a
lib/Quenvale.lib:$WIN32_BUILD/lib/Quenvale.lib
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
    [ -f "$source" ] || fail "$source is missing (build the cross build with tools/build.sh first)"
done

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
