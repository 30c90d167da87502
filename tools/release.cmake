# The build's part of the release package (tools/release.sh), included by
# samples/CMakeLists.txt in the 32-bit cross build: the version file that
# the script reads, the versioned files of the archive's CMake and
# pkg-config packages, and the test of the archive.

# VERSION in the build folder: the top-level project(VERSION), the one
# place where the version is written.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/VERSION CONTENT "${PROJECT_VERSION}\n")

# build/win32/package: the CMake package's version file, beside the
# width-independent cmake/QuenvaleConfig.cmake, which picks the width
# itself (so the version file must not check it); and one pkg-config file
# per width, each below its lib/ folder.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuenvaleConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion
                                 ARCH_INDEPENDENT)
foreach(width 32 64)
    if(width EQUAL 32)
        set(QV_PC_TO_ROOT ../..)
        set(QV_PC_LIB lib)
        set(QV_PC_BIN bin)
    else()
        set(QV_PC_TO_ROOT ../../..)
        set(QV_PC_LIB x64/lib)
        set(QV_PC_BIN x64/bin)
    endif()
    set(QV_PC_WIDTH ${width}-bit)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/quenvale.pc.in ${CMAKE_BINARY_DIR}/package/quenvale-${width}.pc
                   @ONLY)
endforeach()

# The archive as tools/release.sh builds it from this build and the 64-bit
# one (QV_WIN64_BUILD_DIR, which tools/test.sh gives), into a folder of the
# test's own; and the script's refusals when a deliverable is missing or the
# builds are given the wrong way round.
add_test(NAME release_archive
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_release.py ${CMAKE_CURRENT_LIST_DIR}/release.sh
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} "${QV_WIN64_BUILD_DIR}" ${PROJECT_VERSION}
                 ${CMAKE_BINARY_DIR}/release-test)
