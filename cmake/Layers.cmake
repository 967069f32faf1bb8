# The layers of the program as build targets. Each layer is one directory
# (a top-level one, or a folder of tools/) and one static library,
# abundia_<dir> with "/" made "_", built from the sources of its directory
# and linking only layers defined before it, that is below it. Before a layer
# is built, every include of the form "dir/..." in the sources and headers
# of its directory (subdirectories included) is checked against the layers
# it links (cmake/CheckLayerIncludes.cmake): an include of a layer it does
# not link, above it or beside it, stops the build with the file and the
# include named.
#
#   abundia_layer(DIR SOURCES file... [LAYERS lower...] [LIBS other...] [PROGRAM name])
#
# LAYERS are the layers the sources include; a layer also links, and may
# include, everything those link. With PROGRAM the layer is that executable
# rather than a library: the top of a program, which nothing links.
function(abundia_layer name)
  cmake_parse_arguments(L "" "PROGRAM" "SOURCES;LAYERS;LIBS" ${ARGN})
  set(reach ${L_LAYERS})
  set(lower_targets "")
  foreach(lower ${L_LAYERS})
    string(REPLACE "/" "_" lower_target abundia_${lower})
    if(NOT TARGET ${lower_target})
      message(FATAL_ERROR "layer ${name} names ${lower}, which is no layer defined below it")
    endif()
    get_target_property(lower_reach ${lower_target} ABUNDIA_LAYER_REACH)
    list(APPEND reach ${lower_reach})
    list(APPEND lower_targets ${lower_target})
  endforeach()
  list(REMOVE_DUPLICATES reach)

  string(REPLACE "/" "_" layer abundia_${name})
  if(L_PROGRAM)
    set(target ${L_PROGRAM})
    add_executable(${target} ${L_SOURCES})
    target_link_libraries(${target} PRIVATE ${lower_targets} ${L_LIBS})
  else()
    set(target ${layer})
    add_library(${target} STATIC ${L_SOURCES})
    target_link_libraries(${target} PUBLIC ${lower_targets} ${L_LIBS})
  endif()
  set_target_properties(${target} PROPERTIES ABUNDIA_LAYER_REACH "${reach}")
  target_compile_options(${target} PRIVATE ${ABUNDIA_GMP_WORD_CHECK})

  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.h ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} "-DREACH=${reach}" -DSOURCE_ROOT=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMENT "Checking the includes of layer ${name}"
    VERBATIM)
  add_custom_target(${layer}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${layer}_includes)
endfunction()
