# A toolchain that follows the MSVC ABI without Microsoft's tools, for the
# package test's MSVC-ABI host: clang for QV_MSVC_TARGET against Wine's
# Windows headers (QV_WINE_SDK, with windows/ and msvcrt/), linked by
# lld-link with no C runtime (the program's entry point is `entry`) and
# with the import libraries QV_SYSTEM_IMPORTS of the system DLLs;
# QV_MSVC_LINK_OPTIONS holds lld-link's further options (/safeseh:no for
# mingw-w64's 32-bit import libraries). CMake takes the compiler for one
# that simulates MSVC, as it takes clang-cl.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${QV_MSVC_TARGET})
# There is no C runtime to link the compiler checks' programs with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_MSVC_TARGET QV_WINE_SDK QV_SYSTEM_IMPORTS
     QV_MSVC_LINK_OPTIONS)

execute_process(COMMAND clang -print-resource-dir OUTPUT_VARIABLE clang_resources
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_C_FLAGS_INIT "-fms-extensions -fms-compatibility -nostdinc -isystem ${clang_resources}/include \
-isystem ${QV_WINE_SDK}/windows -isystem ${QV_WINE_SDK}/msvcrt")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wl,/entry:entry -Wl,/nodefaultlib")
foreach(option ${QV_MSVC_LINK_OPTIONS})
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,${option}")
endforeach()
# In place of the MSVC platform's kernel32.lib, user32.lib and the rest.
string(REPLACE ";" " " imports "${QV_SYSTEM_IMPORTS}")
set(CMAKE_C_STANDARD_LIBRARIES "${imports}" CACHE STRING "The system DLLs' import libraries")
