# Install rules: the headers, both libraries, an exported CMake package (msbin::msbin,
# msbin::array) and a pkg-config file, all relocatable so that the tree may be installed under
# any prefix.
include(CMakePackageConfigHelpers)

set(MSBIN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/msbin")
set(MSBIN_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(FILES msbin/include/msbin/msbin.h array/include/msbin/array.h array/include/msbin/array.hpp
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/msbin")
install(TARGETS msbin msbin_array EXPORT msbin-targets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(EXPORT msbin-targets NAMESPACE msbin:: DESTINATION "${MSBIN_INSTALL_CMAKEDIR}")

configure_package_config_file(cmake/msbin-config.cmake.in
                              "${PROJECT_BINARY_DIR}/msbin-config.cmake"
                              INSTALL_DESTINATION "${MSBIN_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/msbin-config-version.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/msbin-config.cmake"
              "${PROJECT_BINARY_DIR}/msbin-config-version.cmake"
        DESTINATION "${MSBIN_INSTALL_CMAKEDIR}")

# The .pc file finds the prefix from its own place, so it stays right under any prefix.
file(RELATIVE_PATH MSBIN_PC_TO_PREFIX "/prefix/${MSBIN_INSTALL_PKGCONFIGDIR}" "/prefix")
string(REGEX REPLACE "/$" "" MSBIN_PC_TO_PREFIX "${MSBIN_PC_TO_PREFIX}")
configure_file(cmake/msbin.pc.in "${PROJECT_BINARY_DIR}/msbin.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/msbin.pc" DESTINATION "${MSBIN_INSTALL_PKGCONFIGDIR}")
