# CLI11 for the Windows build: the header-only package, from a folder of its own.
include("${CMAKE_CURRENT_LIST_DIR}/../headers.cmake")
