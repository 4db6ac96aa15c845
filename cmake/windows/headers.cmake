# The header-only packages of the build machine (CLI11, nlohmann-json, Dragonbox) for the Windows
# build, seen through a folder that holds them alone, so that none of the machine's other headers
# reaches the cross compiler. MSBIN_WINDOWS_HEADERS names that folder (scripts/windows fills it).
foreach(package_target IN ITEMS CLI11::CLI11 nlohmann_json::nlohmann_json dragonbox::dragonbox)
  if(NOT TARGET ${package_target})
    add_library(${package_target} INTERFACE IMPORTED)
    set_target_properties(${package_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                       "${MSBIN_WINDOWS_HEADERS}")
  endif()
endforeach()
