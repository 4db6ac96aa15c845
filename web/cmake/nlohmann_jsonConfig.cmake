# nlohmann-json for the WebAssembly build: the header-only library, from a folder of its own.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                                "${MSBIN_WEB_HEADERS}")
endif()
