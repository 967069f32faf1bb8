# Builds with the compiler's profile (GCC): ABUNDIA_PROFILE_GENERATE builds
# the worker instrumented, writing its profile into that directory as it
# runs; ABUNDIA_PROFILE_USE builds it optimised by the profile found there.
# scripts/release.sh does both for Linux x86_64, with the training runs of
# bench/worker/profile_train.sh in between. Only the worker's own sources take the
# flags (this is included after the client library's targets). The profile's
# file names are taken relative to the build directory, so a profile made in
# one build directory serves another.
set(ABUNDIA_PROFILE_GENERATE "" CACHE PATH "Build instrumented, writing the compiler's profile into this directory")
set(ABUNDIA_PROFILE_USE "" CACHE PATH "Build optimised by the compiler's profile in this directory")
if(ABUNDIA_PROFILE_GENERATE AND ABUNDIA_PROFILE_USE)
  message(FATAL_ERROR "ABUNDIA_PROFILE_GENERATE and ABUNDIA_PROFILE_USE exclude each other")
endif()
if(ABUNDIA_PROFILE_GENERATE OR ABUNDIA_PROFILE_USE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "builds with the compiler's profile need GCC")
  endif()
  set(profile_paths -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  if(ABUNDIA_PROFILE_GENERATE)
    add_compile_options(-fprofile-generate=${ABUNDIA_PROFILE_GENERATE} ${profile_paths})
    add_link_options(-fprofile-generate=${ABUNDIA_PROFILE_GENERATE})
  else()
    if(NOT IS_DIRECTORY ${ABUNDIA_PROFILE_USE})
      message(FATAL_ERROR "no profile in ${ABUNDIA_PROFILE_USE}")
    endif()
    # Code the training never ran is optimised as without a profile, not
    # for size: the training units do not reach every path a campaign does.
    add_compile_options(-fprofile-use=${ABUNDIA_PROFILE_USE} -fprofile-partial-training ${profile_paths}
                        -Wno-missing-profile)
  endif()
endif()
