# The project's own code is held to these warnings with every compiler;
# third-party headers (Qt, GoogleTest) come in as system includes and are not.
# KESTRA_WERROR makes them errors: the presets and CI turn it on, a plain
# `cmake -B build` with a compiler the project was never built with leaves it
# off so a new warning there does not stop the build.
option(KESTRA_WERROR "Treat warnings in the project's own code as errors" OFF)

function(kestra_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic
        -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
        -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
        -Wformat=2)
    if(KESTRA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# kestra_library(NAME [QT] SOURCES ... [LIBS ...])
# A layer library. QT turns on moc for the target.
function(kestra_library name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    kestra_warnings(${name})
endfunction()

# kestra_test(NAME [QT] SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...])
# One GoogleTest executable, registered as one CTest test. QT tests get a
# main() that creates a QApplication and run on the offscreen platform.
function(kestra_test name)
    cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE kestra_test_qtmain Qt6::Widgets)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${ARG_LIBS} Threads::Threads)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    kestra_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# kestra_benchmark(NAME SOURCES ... [LIBS ...])
# A Google Benchmark program. Not a test: run it by hand or from scripts/bench.sh.
function(kestra_benchmark name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT)
        # QT benchmarks get a main() that creates the QCoreApplication.
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench/support/QtBenchmarkMain.cpp")
        target_link_libraries(${name} PRIVATE Qt6::Core)
    endif()
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS} Threads::Threads)
    kestra_warnings(${name})
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt: tests,
# benchmarks and fuzz targets keep one folder per layer.
function(kestra_add_layer_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
           AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
