# What a build says about itself: the application's version, the grid
# platform it is built for and whether it is linked statically. The program
# names all three in the first line it writes to stderr.txt, which the grid
# returns with every task, so that an operator can tell which build failed on
# a volunteer's host. scripts/release.sh reads the same values from
# app_version.env to name the app-version folder and the binary.
#
# The version is the project's MAJOR.MINOR, written the way the grid writes
# an app version's number (1.00 for version_num 100).
math(EXPR ABUNDIA_VERSION_NUM "${PROJECT_VERSION_MAJOR} * 100 + ${PROJECT_VERSION_MINOR}")
math(EXPR minor_digits "${ABUNDIA_VERSION_NUM} % 100")
if(minor_digits LESS 10)
  set(minor_digits 0${minor_digits})
endif()
set(ABUNDIA_VERSION "${PROJECT_VERSION_MAJOR}.${minor_digits}")

# The grid's platform names.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(platform_default x86_64-pc-linux-gnu)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(platform_default aarch64-unknown-linux-gnu)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(platform_default arm-unknown-linux-gnueabihf)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(platform_default windows_x86_64)
else()
  set(platform_default "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}")
endif()
set(ABUNDIA_PLATFORM ${platform_default} CACHE STRING "The grid platform name this build is for")

if(ABUNDIA_RELEASE OR WIN32)
  set(ABUNDIA_LINKAGE "static")
else()
  set(ABUNDIA_LINKAGE "dynamic")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_info.h.in ${CMAKE_BINARY_DIR}/generated/platform/build_info_values.h @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/app_version.env
  "version=${ABUNDIA_VERSION}\nversion_num=${ABUNDIA_VERSION_NUM}\nplatform=${ABUNDIA_PLATFORM}\nlinkage=${ABUNDIA_LINKAGE}\n")
