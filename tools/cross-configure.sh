# Sourced by the build, test, release and benchmark scripts: configures a
# cross build of the tree for one pointer width.
#   cross_configure BUILD_DIR win32|win64 [cmake options...]
# win32 uses cmake/i686-w64-mingw32.cmake, win64 cmake/x86_64-w64-mingw32.cmake
# (the 64-bit Quenvale.dll and the tests that run it; launcher.exe and
# qvtool.exe are 32-bit programs only). ROOT is the source tree.

cross_configure() {
    cross_build=$1
    case "$2" in
    win32) cross_toolchain=i686-w64-mingw32 ;;
    win64) cross_toolchain=x86_64-w64-mingw32 ;;
    *) echo "cross_configure: width $2 is not win32 or win64" >&2; return 1 ;;
    esac
    shift 2
    cmake -S "${ROOT:?}" -B "$cross_build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$cross_toolchain.cmake" \
        "$@" >/dev/null
}
