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

# kestra_expose_folder(TARGET [PUBLIC|INTERFACE])
# Puts the current folder, and nothing beside it, on the target's include path.
# Code includes "hid/HidDevice.h", so the path is a directory of the target's
# own holding one link named like the folder: a library sees only the headers
# of the libraries it links, and a layer cannot include one it does not name.
function(kestra_expose_folder target)
    set(scope PUBLIC)
    if(ARGC GREATER 1)
        set(scope ${ARGV1})
    endif()
    set(src "${PROJECT_SOURCE_DIR}/src")
    cmake_path(IS_PREFIX src "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE under_src)
    if(under_src)
        file(RELATIVE_PATH rel "${src}" "${CMAKE_CURRENT_SOURCE_DIR}")
    else()
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(root "${PROJECT_BINARY_DIR}/include/${target}")
    get_filename_component(parent "${root}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${rel}" SYMBOLIC)
    target_include_directories(${target} ${scope} "${root}")
endfunction()

# kestra_library(NAME [QT] SOURCES ... [LIBS ...])
# A layer library; it exposes its own folder only. QT turns on moc for the target.
function(kestra_library name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    kestra_expose_folder(${name})
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    kestra_warnings(${name})
endfunction()

# kestra_test(NAME [QT] SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...])
# One GoogleTest executable, registered as one CTest test. QT tests get a
# main() that creates a QApplication and run on the offscreen platform. A test
# that runs more than one thread carries the label "threads": the
# ThreadSanitizer stage runs those.
function(kestra_test name)
    cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE kestra_test_qtmain Qt6::Widgets)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock kestra_test_support ${ARG_LIBS}
                                          Threads::Threads)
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

# kestra_fuzzer(NAME SOURCES ... [LIBS ...] CORPUS dir COVERS function...)
# A libFuzzer target, built by the fuzz preset (KESTRA_BUILD_FUZZERS, clang
# only). That preset compiles everything with
# -fsanitize=fuzzer-no-link,address,undefined, so the libraries under test feed
# coverage back to the fuzzer and are checked by the sanitizers; the target
# alone links libFuzzer's main(). CORPUS is the seed folder (relative to the
# current one), COVERS the functions the seeds must reach (a prefix of the
# name the symbolizer prints, like "DecodeHexLines"). Each target describes
# itself in <build>/fuzzers/NAME.fuzzer, where scripts/fuzz.sh finds it.
function(kestra_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;COVERS" ${ARGN})
    if(NOT KESTRA_BUILD_FUZZERS)
        return()
    endif()
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}")
    if(NOT ARG_CORPUS OR NOT IS_DIRECTORY "${corpus}")
        message(FATAL_ERROR "fuzz target ${name}: its seed folder '${ARG_CORPUS}' is missing")
    endif()
    if(NOT ARG_COVERS)
        message(FATAL_ERROR "fuzz target ${name}: COVERS names no function of the parser")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    kestra_warnings(${name})
    add_dependencies(kestra_fuzzers ${name})
    list(JOIN ARG_COVERS "|" covers)
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzzers/${name}.fuzzer" CONTENT
"binary=$<TARGET_FILE:${name}>
corpus=${corpus}
covers=${covers}
")
endfunction()
