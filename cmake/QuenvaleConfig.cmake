# The CMake package of the Quenvale release archive, for hosts that build
# with MSVC or MinGW:
#
#     find_package(Quenvale REQUIRED)
#     target_link_libraries(myhost PRIVATE Quenvale::Quenvale)
#
# Quenvale::Quenvale is the Quenvale.dll of the consuming build's pointer
# width (bin/ for 32 bits, x64/bin/ for 64), with the import library of its
# toolchain (Quenvale.lib for MSVC and compilers that follow its ABI,
# libQuenvale.dll.a for MinGW) and the archive's include folder. The file
# lies in lib/cmake/Quenvale/ of the unpacked archive, so that
# CMAKE_PREFIX_PATH set to the archive's folder finds it.
if(TARGET Quenvale::Quenvale)
    return()
endif()

if(NOT WIN32)
    set(Quenvale_FOUND FALSE)
    set(Quenvale_NOT_FOUND_MESSAGE "Quenvale.dll serves Windows hosts; this build is for ${CMAKE_SYSTEM_NAME}")
    return()
endif()

get_filename_component(_quenvale_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
# The width comes from the compiler of an enabled language; before project()
# or enable_language() there is none.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_quenvale_width "${_quenvale_root}/x64")
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_quenvale_width "${_quenvale_root}")
else()
    set(Quenvale_FOUND FALSE)
    set(Quenvale_NOT_FOUND_MESSAGE "no pointer width known: enable C or CXX before find_package(Quenvale)")
    return()
endif()
# clang-cl and clang for *-windows-msvc report MSVC as the ABI they follow.
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(_quenvale_implib "${_quenvale_width}/lib/Quenvale.lib")
else()
    set(_quenvale_implib "${_quenvale_width}/lib/libQuenvale.dll.a")
endif()

add_library(Quenvale::Quenvale SHARED IMPORTED)
set_target_properties(Quenvale::Quenvale PROPERTIES
    IMPORTED_LOCATION "${_quenvale_width}/bin/Quenvale.dll"
    IMPORTED_IMPLIB "${_quenvale_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_quenvale_root}/include")
unset(_quenvale_root)
unset(_quenvale_width)
unset(_quenvale_implib)
