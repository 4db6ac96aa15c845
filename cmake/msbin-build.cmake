# What every build of the libraries shares, the native one at the top level and the web page's
# (web/CMakeLists.txt), which builds some of them for WebAssembly: the warnings, and the floors and
# how to add them.
include(GNUInstallDirs)
include("${CMAKE_CURRENT_LIST_DIR}/msbin-libraries.cmake")

# The folder of the project's root.
get_filename_component(MSBIN_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Strict warnings for the project's own targets only; a project that includes us keeps its own.
function(msbin_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                                             -Wsign-conversion -Wshadow)
  endif()
endfunction()

# The libraries, a folder each; the target of folder F is msbin_F (msbin for msbin/), known to
# its users as msbin::F. The order is the floors' own, from the bottom up.
set(MSBIN_FLOORS msbin array text records formats basic guess sessions migrate)

# Adds the named floors and every floor they link, each once, and gives each library its
# version (libmsbin.so.0.2.0, soname libmsbin.so.0.2, in a shared build). What a floor stands
# on is read off its target's links, so it is written only in the floor's own CMakeLists.txt.
function(msbin_add_floors)
  foreach(floor IN LISTS ARGN)
    if(NOT floor IN_LIST MSBIN_FLOORS)
      message(FATAL_ERROR "msbin_add_floors: '${floor}' is none of ${MSBIN_FLOORS}")
    endif()
    if(TARGET msbin::${floor})
      continue()
    endif()
    add_subdirectory("${MSBIN_ROOT}/${floor}" "${CMAKE_CURRENT_BINARY_DIR}/${floor}")
    get_target_property(target msbin::${floor} ALIASED_TARGET)
    # 0.x releases may change the C ABI from one minor version to the next, as 0.2 did and as
    # the package's version file says (SameMinorVersion): until 1.0 the soname carries the
    # minor version. The version is the msbin project's, which a build of the web page lacks.
    if(DEFINED msbin_VERSION)
      set(soversion "${msbin_VERSION_MAJOR}")
      if(msbin_VERSION_MAJOR EQUAL 0)
        set(soversion "${msbin_VERSION_MAJOR}.${msbin_VERSION_MINOR}")
      endif()
      # Installed shared, each library finds the floors it links beside it, so that a
      # foreign-function interface may load libmsbin_array.so by its path alone.
      set_target_properties(${target} PROPERTIES VERSION "${msbin_VERSION}"
                                                 SOVERSION "${soversion}" INSTALL_RPATH "$ORIGIN")
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    set(below "")
    foreach(item IN LISTS links interface)
      if(item MATCHES "^msbin::(.+)$" AND CMAKE_MATCH_1 IN_LIST MSBIN_FLOORS)
        list(APPEND below "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(below)
      msbin_add_floors(${below})
    endif()
  endforeach()
endfunction()
