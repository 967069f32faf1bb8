# Checks the includes of one layer (run by cmake/Layers.cmake before the
# layer is built): every `#include "dir/..."` in the .h and .cpp files of
# SOURCE_ROOT/LAYER and its subdirectories must name the layer itself or one
# it links (REACH). A layer is a directory of one or two parts ("search",
# "tools/plan"): an include belongs to the layer its first part names, or
# its first two. Fails naming each include that does not; touches STAMP when
# all do.
#   cmake -DLAYER=dir -DREACH="a;b/c" -DSOURCE_ROOT=dir -DSTAMP=file -P CheckLayerIncludes.cmake
cmake_minimum_required(VERSION 3.18)
file(GLOB_RECURSE files ${SOURCE_ROOT}/${LAYER}/*.h ${SOURCE_ROOT}/${LAYER}/*.cpp)
set(allowed ${LAYER} ${REACH})
set(refused "")
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
    string(REGEX MATCH "^[A-Za-z0-9_]+" first "${path}")
    string(REGEX MATCH "^[A-Za-z0-9_]+/[A-Za-z0-9_]+/" two "${path}")
    string(REGEX REPLACE "/$" "" two "${two}")
    if(NOT first IN_LIST allowed AND (two STREQUAL "" OR NOT two IN_LIST allowed))
      get_filename_component(dir "${path}" DIRECTORY)
      file(RELATIVE_PATH name ${SOURCE_ROOT} ${file})
      string(APPEND refused "  ${name} includes ${dir}/, which layer ${LAYER} does not link\n")
    endif()
  endforeach()
endforeach()
if(refused)
  string(REPLACE ";" " " links "${REACH}")
  message(FATAL_ERROR "include outside the layers below: layer ${LAYER} links only [${links}]:\n${refused}")
endif()
get_filename_component(stamp_dir ${STAMP} DIRECTORY)
file(MAKE_DIRECTORY ${stamp_dir})
file(TOUCH ${STAMP})
