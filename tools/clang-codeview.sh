#!/bin/sh
# The compiler and linker launcher of the targets that ship with PDB files
# (qv_pdb_symbols() in cmake/pdb_symbols.cmake). CMake hands it the build's
# mingw-w64 gcc command; gcc writes DWARF only, so the same command runs
# with clang for the same mingw-w64 target, headers and libraries, which
# writes CodeView, and the link with lld, which gathers it into a PDB.
#   clang-codeview.sh compile TRIPLET GCC_LIBRARY_DIR GCC ARGUMENTS...
#   clang-codeview.sh link TRIPLET GCC_LIBRARY_DIR GCC ARGUMENTS...
# The sysroot keeps the build host's /usr/include out of clang's search
# path; GCC_LIBRARY_DIR is gcc's own library folder, where lld finds libgcc,
# which clang's driver asks for but does not look for there.
set -e
mode=$1
triplet=$2
gcc_library_dir=$3
shift 4
case "$mode" in
compile) exec clang++ --target="$triplet" --sysroot="/usr/$triplet" "$@" ;;
link) exec clang++ --target="$triplet" --sysroot="/usr/$triplet" -fuse-ld=lld -L"$gcc_library_dir" "$@" ;;
*) echo "clang-codeview.sh: mode $mode is not compile or link" >&2; exit 2 ;;
esac
