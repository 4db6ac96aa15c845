# cmake -DBUILD_DIR=... -DCONFIG=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#       -DC_COMPILER=... -DCXX_COMPILER=... -DC_FLAGS=... -DCXX_FLAGS=...
#       [-DMSBIN_SOURCE_DIR=...] [-DHIDE=all|pkg-config|<package>] [-DBUILD=OFF]
#       [-DPYTHON=... -DNM=... -DLIBDIR=... -DMSBIN_SONAME=... -DARRAY_SONAME=...]
#       -P run_consumer.cmake
# Builds the project in SOURCE_DIR against msbin and runs its program, which exits nonzero on a
# wrong conversion. msbin is either this source tree, taken in with add_subdirectory when
# MSBIN_SOURCE_DIR is given, or BUILD_DIR installed under WORK_DIR/prefix. HIDE keeps packages
# from being found: all hides every third-party package the project may use and pkg-config,
# pkg-config only that, and any other word the CMake package of that name; with all, msbin must
# not even look for anything: a lookup in its own files (find_package, find_library, ...,
# pkg_check_modules) fails the test, hidden or not. With BUILD=OFF the project is only
# configured: its checks are in its CMakeLists.txt. With PYTHON, SOURCE_DIR holds consumer.py,
# which Python runs on the install's shared libraries instead (a foreign-function interface);
# first their exported symbols are checked to be the C ABI's alone.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${status}")
  endif()
endfunction()

if(NOT CONFIG)
  set(CONFIG Release)
endif()
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(where "")
if(MSBIN_SOURCE_DIR)
  set(where "-DMSBIN_SOURCE_DIR=${MSBIN_SOURCE_DIR}")
  set(msbin_files "${MSBIN_SOURCE_DIR}/")
else()
  set(msbin_files "${prefix}/")
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")
  # The libraries share their private headers in msbin/detail/, which stays out of the install.
  if(EXISTS "${prefix}/include/msbin/detail")
    message(FATAL_ERROR "installed private headers: ${prefix}/include/msbin/detail")
  endif()
  set(where "-DCMAKE_PREFIX_PATH=${prefix}")
endif()

if(PYTHON)
  # Returns in <out> the dynamic symbols that the library <soname> defines.
  function(exported soname out)
    execute_process(COMMAND "${NM}" -D --defined-only --format=just-symbols
                            "${prefix}/${LIBDIR}/${soname}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NM} could not read ${prefix}/${LIBDIR}/${soname}: ${status}")
    endif()
    string(REGEX REPLACE "\n$" "" symbols "${symbols}")
    string(REPLACE "\n" ";" symbols "${symbols}")
    list(SORT symbols)
    set(${out} "${symbols}" PARENT_SCOPE)
  endfunction()
  exported("${MSBIN_SONAME}" symbols)
  set(four _dieeetomsbin _dmsbintoieee _fieeetomsbin _fmsbintoieee)
  if(NOT symbols STREQUAL four)
    message(FATAL_ERROR "${MSBIN_SONAME} exports '${symbols}', not the four functions")
  endif()
  # The array functions, and the kernels' copies in msbin::detail that the tests call.
  exported("${ARRAY_SONAME}" symbols)
  list(FILTER symbols EXCLUDE REGEX "^(msbin_(mbf4_to_ieee4|ieee4_to_mbf4|mbf8_to_ieee8|\
ieee8_to_mbf8)|_ZN5msbin6detail.*)$")
  if(symbols)
    message(FATAL_ERROR "${ARRAY_SONAME} exports more than its C ABI: ${symbols}")
  endif()
  run("${PYTHON}" "${SOURCE_DIR}/consumer.py" "${prefix}/${LIBDIR}" "${MSBIN_SONAME}"
      "${ARRAY_SONAME}")
  return()
endif()

set(hidden "")
if(HIDE STREQUAL "all")
  set(packages dragonbox GMP MPFR csv nlohmann_json CLI11 GTest benchmark PkgConfig)
elseif(HIDE STREQUAL "pkg-config")
  set(packages PkgConfig)
else()
  set(packages ${HIDE})
endif()
foreach(package IN LISTS packages)
  list(APPEND hidden "-DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON")
endforeach()
if(HIDE STREQUAL "all" OR HIDE STREQUAL "pkg-config")
  # FindPkgConfig takes the program from here first; /bin/false answers every query with failure.
  set(ENV{PKG_CONFIG} /bin/false)
endif()
set(trace "")
if(HIDE STREQUAL "all")
  set(trace --trace-format=json-v1 "--trace-redirect=${WORK_DIR}/trace.json")
endif()

run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}" ${where} ${hidden}
    "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" ${trace})
if(trace)
  # One JSON object a line, its keys in order: {"args":[...],"cmd":"find_package","file":"...",
  # "frame":1,"global_frame":1,"line":12,...}. An argument may hold a ';', which splits a line
  # in two list items; what is read here stays in one.
  set(lookup "\"cmd\":\"(find_[a-z_]+|pkg_check_modules|pkg_search_module)\",\"file\":\"([^\"]*)\"")
  file(STRINGS "${WORK_DIR}/trace.json" calls REGEX "${lookup}")
  set(lookups "")
  foreach(call IN LISTS calls)
    if(NOT call MATCHES "${lookup}")
      continue()
    endif()
    set(command "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    string(FIND "${file}" "${msbin_files}" in_msbin)
    string(FIND "${file}" "${SOURCE_DIR}/" in_consumer)
    if(in_msbin EQUAL 0 AND NOT in_consumer EQUAL 0)
      string(REGEX MATCH "\"line\":([0-9]+)" line "${call}")
      list(APPEND lookups "${file}:${CMAKE_MATCH_1}: ${command}")
    endif()
  endforeach()
  if(lookups)
    list(JOIN lookups "\n" lookups)
    message(FATAL_ERROR "msbin looked for packages:\n${lookups}")
  endif()
endif()
if(BUILD STREQUAL "OFF")
  return()
endif()
run("${CMAKE_COMMAND}" --build "${build}" --config "${CONFIG}")
run("${build}/consumer")
