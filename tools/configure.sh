# Sourced by the build, test, release, soak, benchmark and fuzz scripts: the
# one place where a build of the tree is configured. ROOT is the source tree.
#   cross_configure BUILD_DIR win32|win64 [cmake options...]
#       a cross build for one pointer width: win32 uses
#       cmake/i686-w64-mingw32.cmake, win64 cmake/x86_64-w64-mingw32.cmake
#       (the 64-bit Quenvale.dll and the tests that run it; launcher.exe and
#       qvtool.exe are 32-bit programs only)
#   native_configure BUILD_DIR [cmake options...]
#       the native build of the platform-free code with clang, under the
#       sanitizers unless -DQV_NO_SANITIZERS=ON is given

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

native_configure() {
    native_build=$1
    shift
    cmake -S "${ROOT:?}" -B "$native_build" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_NATIVE=ON "$@" >/dev/null
}
