# The Windows x86_64 worker (cross build with cmake/mingw-w64-x86_64.cmake):
# GMP and BOINC's two libraries come from scripts/build-windows-deps.sh, and
# everything is linked statically, so that the exe needs only the DLLs that
# come with Windows.
set(ABUNDIA_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH
    "Directory filled by scripts/build-windows-deps.sh")
set(boinc_tree ${ABUNDIA_WINDOWS_DEPS}/boinc-7.20.5)
foreach(f ${boinc_tree}/lib/libboinc_api.a ${boinc_tree}/lib/libboinc.a
          ${ABUNDIA_WINDOWS_DEPS}/gmp/lib/libgmp.a ${ABUNDIA_WINDOWS_DEPS}/gmp/include/gmp.h)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run scripts/build-windows-deps.sh ${ABUNDIA_WINDOWS_DEPS}")
  endif()
endforeach()

# BOINC's headers stay in its source tree: version.h at the top, config.h
# in win_build/. The API library reads process information through psapi.
add_library(abundia_boinc INTERFACE)
target_include_directories(abundia_boinc SYSTEM INTERFACE
  ${boinc_tree} ${boinc_tree}/api ${boinc_tree}/lib ${boinc_tree}/win_build)
target_link_libraries(abundia_boinc INTERFACE
  ${boinc_tree}/lib/libboinc_api.a ${boinc_tree}/lib/libboinc.a psapi)
set(GMP_INCLUDE_DIR ${ABUNDIA_WINDOWS_DEPS}/gmp/include)
set(GMP_STATIC_LIBRARY ${ABUNDIA_WINDOWS_DEPS}/gmp/lib/libgmp.a)

add_link_options(-static -static-libgcc -static-libstdc++)
