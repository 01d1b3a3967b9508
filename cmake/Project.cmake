# Shared helpers of the project's CMake files.

include(GoogleTest)

# project_add_test(NAME name SOURCES ... LIBS ... [QT])
# Builds one test executable and registers it with CTest, one entry per case or function.
# GoogleTest executables link gtest_main; QT marks a Qt Test executable (it brings its own
# main). Every test runs on the offscreen Qt platform with a home, config, data and registry
# folder of its own under build/test-home/<name>, so that no test touches the user's files or
# another test's.
function(project_add_test)
    cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_QT)
        target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    else()
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
    file(MAKE_DIRECTORY ${home})
    # The program sets its folders itself (tests/fixtures/TestEnvironment.cpp), so that a case
    # or function run by hand is as isolated as under CTest.
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/TestEnvironment.cpp)
    target_compile_definitions(${T_NAME} PRIVATE TEST_HOME="${home}"
        TEST_PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TEST_PROJECT_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(environment "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/run;MAILHOST_REGISTRY_DIR=${home}/registry;PROJECT_SOURCE_DIR=${CMAKE_SOURCE_DIR};PROJECT_BINARY_DIR=${CMAKE_BINARY_DIR}")
    if(T_QT)
        # One CTest entry per test function ("program.function"), listed when CTest starts
        # (cmake/QtTestDiscovery.cmake); the functions of one program share its home folder,
        # so they run one at a time.
        set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_include.cmake)
        file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/QtTestDiscovery.cmake]==])
qt_test_discover(NAME [==[${T_NAME}]==] EXECUTABLE [==[$<TARGET_FILE:${T_NAME}>]==]
    LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_tests.cmake]==] TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT [==[${environment}]==] CMAKE_COMMAND [==[${CMAKE_COMMAND}]==])
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    else()
        # One CTest entry per case ("program.Suite.Case"); the cases of one program share its
        # home folder, so they run one at a time.
        gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT} RESOURCE_LOCK ${T_NAME})
    endif()
endfunction()

# Links an add-in library (a MODULE) so that it exports only the in-process server's entry
# points: everything else it holds, its own copies of the static libraries included, stays
# private to it, so that two add-ins in one host never meet each other's symbols.
function(project_addin_exports target)
    set(map ${PROJECT_SOURCE_DIR}/cmake/addin-exports.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
endfunction()
