# Tests against simulated HID devices. Builds the stand-in hid.dll and
# setupapi.dll (testing/simhid) into ${CMAKE_BINARY_DIR}/simbin and defines
#
#   qv_add_sim_test(NAME sources... [LIBS libs...] [DLLS targets...]
#                   [ENVIRONMENT VAR=value...])
#
# a GoogleTest program in simbin, linked statically with the test API
# (simhid.h) and the platform's HID and SetupAPI import libraries, run by
# ctest under Wine with a device namespace of its own (its test name), for
# which tools/wine-run.sh loads the stand-ins in place of Wine's own DLLs;
# any other test of simulated devices sets QV_SIM_NAMESPACE likewise. DLLS
# are shared-library targets copied into simbin after the build, so that the
# program loads them (link them statically, as qv_deliverable does).
# ENVIRONMENT entries are further VAR=value settings of the test, without
# semicolons.
#
#   qv_add_sim_program(NAME sources... [LIBS libs...] [DLLS targets...])
#
# a program in simbin, linked like a test but without GoogleTest: a second
# process of a test (a host, a child), which sees the test's devices when the
# test starts it (it inherits the namespace and the override).
#
# Included once, from the top-level CMakeLists.txt, before the folders whose
# tests use it.

if(NOT QV_NATIVE)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/simhid ${CMAKE_BINARY_DIR}/testing/simhid)

    # A program in simbin that links the test API and the platform's HID and
    # SetupAPI import libraries, with the DLLS copied beside it.
    function(qv_sim_executable name sources libs dlls)
        add_executable(${name} ${sources})
        target_link_libraries(${name} PRIVATE ${libs} simhid hid setupapi)
        target_link_options(${name} PRIVATE -static)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/simbin)
        foreach(dll ${dlls})
            add_custom_command(TARGET ${name} POST_BUILD
                COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${dll}>
                        ${CMAKE_BINARY_DIR}/simbin)
        endforeach()
    endfunction()

    function(qv_add_sim_program name)
        cmake_parse_arguments(T "" "" "LIBS;DLLS" ${ARGN})
        qv_sim_executable(${name} "${T_UNPARSED_ARGUMENTS}" "${T_LIBS}" "${T_DLLS}")
    endfunction()

    function(qv_add_sim_test name)
        cmake_parse_arguments(T "" "" "LIBS;DLLS;ENVIRONMENT" ${ARGN})
        qv_sim_executable(${name} "${T_UNPARSED_ARGUMENTS}" "${T_LIBS};GTest::gtest_main" "${T_DLLS}")
        add_test(NAME ${name} COMMAND ${name})
        # The namespace is what makes tools/wine-run.sh, the emulator, give
        # the test process and its children the stand-ins in place of
        # Wine's own DLLs; Wine's services keep the real ones.
        set(environment "QV_SIM_NAMESPACE=${name}" ${T_ENVIRONMENT})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 120)
    endfunction()
endif()
