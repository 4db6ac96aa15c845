# Libraries that ship no CMake package (GMP, libcsv), found by their header and library file
# rather than through pkg-config. The build uses this file, and so does the installed package:
# a consumer of the tool libraries, when they are static, must link what they link, and finds it
# the same way.

# Makes the imported target msbin_deps::<name> for one of these libraries, unless it exists:
# gmp, gmpxx (its C++ interface) or csv. The cache entries MSBIN_<NAME>_INCLUDE_DIR and MSBIN_<NAME>_LIBRARY hold what was
# found and may be set to pick another copy. With REQUIRED a library not found is an error;
# without it the target is simply not made.
function(msbin_import_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "REQUIRED" "" "")
  if(TARGET msbin_deps::${name})
    return()
  endif()
  if(name STREQUAL "gmp")
    set(header gmp.h)
  elseif(name STREQUAL "gmpxx")
    set(header gmpxx.h)
  elseif(name STREQUAL "csv")
    set(header csv.h)
  else()
    message(FATAL_ERROR "msbin_import_library: unknown library '${name}'")
  endif()
  set(required "")
  if(arg_REQUIRED)
    set(required REQUIRED)
  endif()
  string(TOUPPER "${name}" upper)
  find_path(MSBIN_${upper}_INCLUDE_DIR ${header} ${required})
  find_library(MSBIN_${upper}_LIBRARY ${name} ${required})
  if(MSBIN_${upper}_INCLUDE_DIR AND MSBIN_${upper}_LIBRARY)
    add_library(msbin_deps::${name} UNKNOWN IMPORTED)
    set_target_properties(msbin_deps::${name} PROPERTIES
                          IMPORTED_LOCATION "${MSBIN_${upper}_LIBRARY}"
                          INTERFACE_INCLUDE_DIRECTORIES "${MSBIN_${upper}_INCLUDE_DIR}")
  endif()
endfunction()
