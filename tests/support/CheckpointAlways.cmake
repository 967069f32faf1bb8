# The cross builds' test build of the worker in which the client allows a
# checkpoint at every question, as in the Linux build's tests: the tests of
# the Linux build exchange its checkpoints with their own (Windows under
# Wine, 32-bit ARM under the user-mode emulator). Never part of a release
# folder; written beside the worker in the build directory.
add_executable(abundia_checkpoint_always ${CMAKE_SOURCE_DIR}/app/main.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/checkpoint_always.cpp)
target_link_libraries(abundia_checkpoint_always PRIVATE abundia_app -Wl,--wrap=boinc_time_to_checkpoint)
target_compile_options(abundia_checkpoint_always PRIVATE ${ABUNDIA_GMP_WORD_CHECK})
set_target_properties(abundia_checkpoint_always PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
