# The version of the header-only package is whatever the build machine has; records/ asks 3.10.
set(PACKAGE_VERSION 3.11)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
