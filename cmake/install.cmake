# Install rules: the core libraries msbin::msbin and msbin::array, which need nothing else; with
# MSBIN_BUILD_TOOL, the libraries the tool is made of as components of the package (msbin::text,
# msbin::records, ...); the public headers of each; an exported CMake package and a pkg-config
# file for the core, all relocatable so that the tree may be installed under any prefix.
include(CMakePackageConfigHelpers)

set(MSBIN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/msbin")
set(MSBIN_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# Installs a library and its include root, <folder>/include/, all but the detail/ folders: those
# hold what the libraries share among themselves, which no consumer is to include.
function(msbin_install_library target export)
  install(TARGETS ${target} EXPORT ${export}
          ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  get_target_property(folder ${target} SOURCE_DIR)
  install(DIRECTORY "${folder}/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
          PATTERN detail EXCLUDE)
endfunction()

msbin_install_library(msbin msbin-targets)
msbin_install_library(msbin_array msbin-targets)
install(EXPORT msbin-targets NAMESPACE msbin:: DESTINATION "${MSBIN_INSTALL_CMAKEDIR}")

# The components: name and target. A new library of the tool is one line here; what it needs is
# read off what it links (msbin_component_needs).
set(MSBIN_COMPONENTS "")
set(MSBIN_COMPONENT_TARGETS "")
if(MSBIN_BUILD_TOOL)
  list(APPEND MSBIN_COMPONENTS text records)
  list(APPEND MSBIN_COMPONENT_TARGETS msbin_text msbin_records)
  if(TARGET msbin_formats)
    list(APPEND MSBIN_COMPONENTS formats)
    list(APPEND MSBIN_COMPONENT_TARGETS msbin_formats)
  endif()
endif()

# Sets <prefix>_components, <prefix>_packages and <prefix>_libraries to what a consumer must find
# before it can link <target>: the other components it links, the CMake package of each imported
# target it links (its namespace: dragonbox::dragonbox comes from dragonbox), and the libraries
# that msbin_import_library made (msbin_deps::gmp is gmp). A static library's private links
# become the consumer's; a shared library's do not, but for the components it links, which
# CMake's imported target names. The core libraries come with the package; anything else, a
# plain path or flag that a consumer could not find, is refused.
function(msbin_component_needs target prefix)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  get_target_property(type ${target} TYPE)
  foreach(list IN ITEMS links interface)
    if(NOT ${list})
      set(${list} "")
    endif()
  endforeach()
  if(type STREQUAL "SHARED_LIBRARY")
    set(private "${links}")
    set(links "")
    foreach(item IN LISTS private)
      if(TARGET "${item}")
        get_target_property(real "${item}" ALIASED_TARGET)
        if(real IN_LIST MSBIN_COMPONENT_TARGETS)
          list(APPEND links "${item}")
        endif()
      endif()
    endforeach()
  endif()
  set(components "")
  set(packages "")
  set(libraries "")
  foreach(item IN LISTS links interface)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item MATCHES "^\\$<BUILD_INTERFACE:")
      continue()
    endif()
    if(item MATCHES "^msbin_deps::(.+)$")
      list(APPEND libraries "${CMAKE_MATCH_1}")
      continue()
    endif()
    if(TARGET "${item}")
      get_target_property(real "${item}" ALIASED_TARGET)
      if(NOT real)
        set(real "${item}")
      endif()
      get_target_property(imported "${real}" IMPORTED)
      if(real STREQUAL "msbin" OR real STREQUAL "msbin_array")
        continue()
      endif()
      list(FIND MSBIN_COMPONENT_TARGETS "${real}" index)
      if(index GREATER_EQUAL 0)
        list(GET MSBIN_COMPONENTS ${index} component)
        list(APPEND components "${component}")
        continue()
      endif()
      if(NOT imported)
        message(FATAL_ERROR "${target} links ${item}, which is not installed")
      endif()
    endif()
    # Imported targets made in a subfolder are not visible here, but their names have a
    # namespace: CMake takes no other name with "::" for a target.
    if(item MATCHES "^([^:$<>]+)::")
      list(APPEND packages "${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${target} links '${item}', which a consumer could not find: link an "
                          "imported target instead")
    endif()
  endforeach()
  foreach(kind IN ITEMS components packages libraries)
    list(REMOVE_DUPLICATES ${kind})
    set(${prefix}_${kind} "${${kind}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Each component's targets go in a file of their own, read only when the component is asked for;
# the package config lists what each needs.
set(MSBIN_COMPONENT_NEEDS "")
foreach(component target IN ZIP_LISTS MSBIN_COMPONENTS MSBIN_COMPONENT_TARGETS)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${component})
  msbin_install_library(${target} msbin-${component}-targets)
  install(EXPORT msbin-${component}-targets NAMESPACE msbin::
          DESTINATION "${MSBIN_INSTALL_CMAKEDIR}")
  msbin_component_needs(${target} needs)
  string(APPEND MSBIN_COMPONENT_NEEDS
         "set(_msbin_${component}_components ${needs_components})\n"
         "set(_msbin_${component}_packages ${needs_packages})\n"
         "set(_msbin_${component}_libraries ${needs_libraries})\n")
endforeach()

configure_package_config_file(cmake/msbin-config.cmake.in
                              "${PROJECT_BINARY_DIR}/msbin-config.cmake"
                              INSTALL_DESTINATION "${MSBIN_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/msbin-config-version.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/msbin-config.cmake"
              "${PROJECT_BINARY_DIR}/msbin-config-version.cmake" cmake/msbin-libraries.cmake
        DESTINATION "${MSBIN_INSTALL_CMAKEDIR}")

# The .pc file finds the prefix from its own place, so it stays right under any prefix.
file(RELATIVE_PATH MSBIN_PC_TO_PREFIX "/prefix/${MSBIN_INSTALL_PKGCONFIGDIR}" "/prefix")
string(REGEX REPLACE "/$" "" MSBIN_PC_TO_PREFIX "${MSBIN_PC_TO_PREFIX}")
configure_file(cmake/msbin.pc.in "${PROJECT_BINARY_DIR}/msbin.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/msbin.pc" DESTINATION "${MSBIN_INSTALL_PKGCONFIGDIR}")
