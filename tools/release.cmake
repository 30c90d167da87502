# The build's part of the release package (tools/release.sh), included by
# samples/CMakeLists.txt in the cross build: the version file that the
# script reads, and the test of the archive.

# VERSION in the build folder: the top-level project(VERSION), the one
# place where the version is written.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/VERSION CONTENT "${PROJECT_VERSION}\n")

# The archive as tools/release.sh builds it from this build and the 64-bit
# one (QV_WIN64_BUILD_DIR, which tools/test.sh gives), into a folder of the
# test's own; and the script's refusals when a deliverable is missing or the
# builds are given the wrong way round.
add_test(NAME release_archive
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_release.py ${CMAKE_CURRENT_LIST_DIR}/release.sh
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} "${QV_WIN64_BUILD_DIR}" ${PROJECT_VERSION}
                 ${CMAKE_BINARY_DIR}/release-test)
