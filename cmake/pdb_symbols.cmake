# qv_pdb_symbols(TARGET): TARGET is compiled with clang for the build's
# mingw-w64 target (tools/clang-codeview.sh), with CodeView debug
# information, which gcc cannot write. A DLL is also linked by lld, which
# writes its PDB beside it (bin/NAME.pdb) and gives it a debug directory
# whose CodeView record carries the PDB's GUID and age and names it by its
# file name alone: debuggers look for that name beside the DLL and in their
# symbol paths, and the build machine's folders stay out of the shipped
# file. The DLL itself carries neither a symbol table nor DWARF: the PDB
# holds the names.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE _qv_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(QV_GCC_LIBRARY_DIR ${_qv_libgcc} DIRECTORY)
unset(_qv_libgcc)

function(qv_pdb_symbols target)
    set(launcher sh ${PROJECT_SOURCE_DIR}/tools/clang-codeview.sh)
    set_target_properties(${target} PROPERTIES
        CXX_COMPILER_LAUNCHER "${launcher};compile;${QV_MINGW_TRIPLET};${QV_GCC_LIBRARY_DIR}")
    target_compile_options(${target} PRIVATE -g -gcodeview)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL SHARED_LIBRARY)
        get_target_property(name ${target} OUTPUT_NAME)
        if(NOT name)
            set(name ${target})
        endif()
        set_target_properties(${target} PROPERTIES
            CXX_LINKER_LAUNCHER "${launcher};link;${QV_MINGW_TRIPLET};${QV_GCC_LIBRARY_DIR}")
        target_link_options(${target} PRIVATE -Wl,--pdb=$<TARGET_FILE_DIR:${target}>/${name}.pdb
                            -Wl,--Xlink=-pdbaltpath:%_PDB%)
        # lld, writing a PDB, also keeps the DWARF sections of mingw-w64's
        # start-up objects, which gcc compiled with -g; the DLL ships
        # without them (llvm-objcopy moves the debug directory's record
        # with the sections, so it keeps naming the PDB).
        add_custom_command(TARGET ${target} POST_BUILD
                           COMMAND llvm-objcopy --strip-debug $<TARGET_FILE:${target}> VERBATIM)
    endif()
endfunction()
