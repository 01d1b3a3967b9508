# Run by CTest (through a file in the directory's TEST_INCLUDE_FILES, see project_add_test):
# lists the test functions of a Qt Test program and registers one CTest entry per function,
# "program.function", which runs `program function`. The list is kept in LIST_FILE and made
# again only when the program or the caller's settings are newer than it.
#
#   qt_test_discover(NAME test_x EXECUTABLE /.../bin/test_x LIST_FILE /.../test_x_tests.cmake
#                    TIMEOUT 600 ENVIRONMENT "A=1;B=2" [CMAKE_COMMAND /usr/bin/cmake])
function(qt_test_discover)
    cmake_parse_arguments(D "" "NAME;EXECUTABLE;LIST_FILE;TIMEOUT;CMAKE_COMMAND" "ENVIRONMENT" ${ARGN})
    if(NOT EXISTS "${D_EXECUTABLE}")
        add_test(${D_NAME}_NOT_BUILT ${D_NAME}_NOT_BUILT)
        return()
    endif()
    # CMAKE_CURRENT_LIST_FILE is the caller: the file that holds this program's settings.
    if(NOT EXISTS "${D_LIST_FILE}" OR NOT "${D_LIST_FILE}" IS_NEWER_THAN "${D_EXECUTABLE}"
       OR NOT "${D_LIST_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
        # Listed under the tests' own environment: a program touches nothing of the user's even
        # while it only lists its functions.
        execute_process(
            COMMAND "${D_CMAKE_COMMAND}" -E env ${D_ENVIRONMENT} "${D_EXECUTABLE}" -functions
            TIMEOUT 60
            OUTPUT_VARIABLE output
            ERROR_VARIABLE errors
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Listing the functions of ${D_EXECUTABLE} failed (${result}):\n${output}${errors}")
        endif()
        set(content "")
        string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${output}")
        foreach(function IN LISTS functions)
            string(REPLACE "()" "" function "${function}")
            set(test "${D_NAME}.${function}")
            string(APPEND content
                "add_test([==[${test}]==] [==[${D_EXECUTABLE}]==] [==[${function}]==])\n"
                "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${D_TIMEOUT} "
                "RESOURCE_LOCK [==[${D_NAME}]==] ENVIRONMENT [==[${D_ENVIRONMENT}]==])\n")
        endforeach()
        if(content STREQUAL "")
            message(FATAL_ERROR "${D_EXECUTABLE} -functions listed no test function:\n${output}${errors}")
        endif()
        file(WRITE "${D_LIST_FILE}" "${content}")
    endif()
    include("${D_LIST_FILE}")
endfunction()
