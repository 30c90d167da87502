# Cross-compiles for 64-bit Windows with mingw-w64: the 64-bit Quenvale.dll
# and the tests that run it, from the same sources as the 32-bit build.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
