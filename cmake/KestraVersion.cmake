# The project version as a header, for --version, the window's title and the
# package: it is set once, in project().
configure_file("${CMAKE_CURRENT_LIST_DIR}/KestraVersion.h.in"
               "${PROJECT_BINARY_DIR}/generated/KestraVersion.h" @ONLY)
add_library(kestra_version INTERFACE)
target_include_directories(kestra_version INTERFACE "${PROJECT_BINARY_DIR}/generated")
