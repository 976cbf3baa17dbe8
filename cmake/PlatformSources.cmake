# rptscan_platform_sources(<out-var> <dir>)
# Collects the .cpp files of <dir>, keeping only the platform-specific files
# (*_posix.cpp or *_win32.cpp) that match the target system.
function(rptscan_platform_sources out dir)
    file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
    if(WIN32)
        list(FILTER all EXCLUDE REGEX "_posix\\.cpp$")
    else()
        list(FILTER all EXCLUDE REGEX "_win32\\.cpp$")
    endif()
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# rptscan_core_library(<name> DEPS <libs...>)
# A static library made of every source file in the current folder.
function(rptscan_core_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    rptscan_platform_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT srcs)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# rptscan_test_folder(<name> DEPS <libs...>)
# One GoogleTest executable made of every *_test.cpp (and helper .cpp) in the
# current folder, registered with CTest test by test.
function(rptscan_test_folder name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    rptscan_platform_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} rptscan_test_support GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
