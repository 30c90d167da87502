# qv_version_resource(TARGET DESCRIPTION): gives a shipped binary its
# VERSIONINFO resource (both Quenvale.dll and qvtool.exe; launcher.exe
# carries its icon group only) (cmake/version.rc.in): file and product version from
# the top-level project(VERSION), DESCRIPTION, the file's own name as its
# original file name, and the product name. The resource is data only; it
# adds no import to the binary.
function(qv_version_resource target description)
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    if(type STREQUAL SHARED_LIBRARY)
        set(QV_FILE_TYPE VFT_DLL)
        set(QV_ORIGINAL_FILENAME ${name}.dll)
    else()
        set(QV_FILE_TYPE VFT_APP)
        set(QV_ORIGINAL_FILENAME ${name}.exe)
    endif()
    set(QV_INTERNAL_NAME ${name})
    set(QV_FILE_DESCRIPTION "${description}")
    # VERSIONINFO takes four numbers; project() may give fewer.
    set(numbers ${PROJECT_VERSION_MAJOR})
    foreach(part MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            string(APPEND numbers ",0")
        else()
            string(APPEND numbers ",${PROJECT_VERSION_${part}}")
        endif()
    endforeach()
    set(QV_VERSION_NUMBERS ${numbers})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
