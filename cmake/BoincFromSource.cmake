# The grid's application API built as static libraries from BOINC's own
# source, for the release builds: Debian ships libboinc_api only as a shared
# library (its libboinc_api.a is an empty stub), and a volunteer's host has
# no BOINC libraries for applications at all.
#
# The source is the tag client_release/7.20/7.20.5, the release that
# Debian's client and libraries come from. ABUNDIA_BOINC_SOURCE names an
# archive of that tag's api/ and lib/ (as `git archive` makes it); when it is
# set the build never touches the network. Without it the tag is fetched
# from BOINC's public repository; FETCHCONTENT_SOURCE_DIR_BOINC points the
# build at an unpacked tree instead.
#
# BOINC's configure is not run: Debian's generated configuration headers
# (config.h, version.h, svn_version.h, project_specific_defines.h, from
# libboinc-app-dev, made from the same release) serve for every Linux target.
#
# Defines the target abundia_boinc: the two libraries and their headers.
include(FetchContent)

set(ABUNDIA_BOINC_SOURCE "" CACHE FILEPATH
    "Archive of BOINC's api/ and lib/ at client_release/7.20/7.20.5 (empty: fetch the tag)")
set(ABUNDIA_BOINC_CONFIG_DIR /usr/include/boinc CACHE PATH
    "Directory holding BOINC's generated config.h, version.h, svn_version.h and project_specific_defines.h")

if(ABUNDIA_BOINC_SOURCE)
  FetchContent_Declare(boinc
    URL ${ABUNDIA_BOINC_SOURCE}
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE
    URL_HASH SHA256=cea0a81a6aa412844dc10cb7d997dbc364393196aa5f90368d85d178fbf66bfe)
else()
  FetchContent_Declare(boinc
    GIT_REPOSITORY https://github.com/BOINC/boinc.git
    GIT_TAG client_release/7.20/7.20.5
    GIT_SHALLOW TRUE)
endif()
FetchContent_GetProperties(boinc)
if(NOT boinc_POPULATED)
  FetchContent_Populate(boinc)
endif()

# Only the four configuration headers, so that none of Debian's copies of
# the API headers can shadow the source's own.
set(boinc_config ${CMAKE_BINARY_DIR}/boinc-config)
foreach(header config.h version.h svn_version.h project_specific_defines.h)
  if(NOT EXISTS ${ABUNDIA_BOINC_CONFIG_DIR}/${header})
    message(FATAL_ERROR "${ABUNDIA_BOINC_CONFIG_DIR}/${header} is missing (package libboinc-app-dev)")
  endif()
  configure_file(${ABUNDIA_BOINC_CONFIG_DIR}/${header} ${boinc_config}/${header} COPYONLY)
endforeach()

# libboinc_api's sources as api/Makefile.am lists them, and libboinc's
# generic and Unix sources as lib/Makefile.am lists them.
set(boinc_api_sources boinc_api.cpp graphics2_util.cpp reduce_main.cpp)
set(boinc_lib_sources
  app_ipc.cpp base64.cpp cc_config.cpp cert_sig.cpp coproc.cpp diagnostics.cpp
  filesys.cpp gui_rpc_client.cpp gui_rpc_client_ops.cpp gui_rpc_client_print.cpp
  hostinfo.cpp keyword.cpp md5.cpp md5_file.cpp mem_usage.cpp mfile.cpp
  miofile.cpp msg_log.cpp network.cpp notice.cpp opencl_boinc.cpp parse.cpp
  prefs.cpp procinfo.cpp proc_control.cpp project_init.cpp proxy_info.cpp
  sched_msgs.cpp shmem.cpp str_util.cpp url.cpp util.cpp wslinfo.cpp
  procinfo_unix.cpp synch.cpp unix_util.cpp)
list(TRANSFORM boinc_api_sources PREPEND ${boinc_SOURCE_DIR}/api/)
list(TRANSFORM boinc_lib_sources PREPEND ${boinc_SOURCE_DIR}/lib/)

set(boinc_includes ${boinc_config} ${boinc_SOURCE_DIR}/api ${boinc_SOURCE_DIR}/lib ${boinc_SOURCE_DIR})
add_library(boinc_lib_static STATIC ${boinc_lib_sources})
add_library(boinc_api_static STATIC ${boinc_api_sources})
target_link_libraries(boinc_api_static PUBLIC boinc_lib_static)
foreach(lib boinc_api_static boinc_lib_static)
  target_include_directories(${lib} SYSTEM PUBLIC ${boinc_includes})
  target_compile_definitions(${lib} PRIVATE HAVE_CONFIG_H)
  # Third-party code: its warnings are not ours to fix.
  target_compile_options(${lib} PRIVATE -w)
endforeach()

add_library(abundia_boinc INTERFACE)
target_link_libraries(abundia_boinc INTERFACE boinc_api_static)
