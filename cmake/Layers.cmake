# The layers of the program as build targets. Each layer is one static
# library, abundia_<dir>, built from the sources of its directory and linking
# only layers defined before it, that is below it. Before a layer is built,
# every include of the form "dir/..." in the sources and headers of its
# directory (subdirectories included) is checked against the layers it links
# (cmake/CheckLayerIncludes.cmake): an include of a layer it does not link,
# above it or beside it, stops the build with the file and the include named.
#
#   abundia_layer(NAME SOURCES file... [LAYERS lower...] [LIBS other...])
#
# LAYERS are the layers the sources include; a layer also links, and may
# include, everything those link.
function(abundia_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;LAYERS;LIBS" ${ARGN})
  set(reach ${L_LAYERS})
  foreach(lower ${L_LAYERS})
    if(NOT TARGET abundia_${lower})
      message(FATAL_ERROR "layer ${name} names ${lower}, which is no layer defined below it")
    endif()
    get_target_property(lower_reach abundia_${lower} ABUNDIA_LAYER_REACH)
    list(APPEND reach ${lower_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)

  add_library(abundia_${name} STATIC ${L_SOURCES})
  list(TRANSFORM L_LAYERS PREPEND abundia_ OUTPUT_VARIABLE lower_targets)
  target_link_libraries(abundia_${name} PUBLIC ${lower_targets} ${L_LIBS})
  set_target_properties(abundia_${name} PROPERTIES ABUNDIA_LAYER_REACH "${reach}")
  target_compile_options(abundia_${name} PRIVATE ${ABUNDIA_GMP_WORD_CHECK})

  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.h ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} "-DREACH=${reach}" -DSOURCE_ROOT=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMENT "Checking the includes of layer ${name}"
    VERBATIM)
  add_custom_target(abundia_${name}_includes DEPENDS ${stamp})
  add_dependencies(abundia_${name} abundia_${name}_includes)
endfunction()
