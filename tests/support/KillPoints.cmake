# Test build of the application with fault points chosen through the
# environment (tests/support/kill_points.cpp): killed inside a checkpoint
# write, or made to record a finding. Only the process-level tests that stop
# the application at exact places use it.
set(KILL_POINT_WRAPS
  -Wl,--wrap=boinc_fopen
  -Wl,--wrap=boinc_rename
  -Wl,--wrap=fprintf
  -Wl,--wrap=__gmp_fprintf
  -Wl,--wrap=boinc_time_to_checkpoint
  -Wl,--wrap=_Z11check_weirdR11SearchStateoo)
add_executable(abundia_kill_points ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_CURRENT_LIST_DIR}/kill_points.cpp)
target_link_libraries(abundia_kill_points PRIVATE abundia_app ${KILL_POINT_WRAPS})

foreach(name test_checkpoint_atomicity test_disk_faults test_kill_resume)
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE ABUNDIA_KILL_POINTS_BIN="$<TARGET_FILE:abundia_kill_points>")
    add_dependencies(${name} abundia_kill_points)
  endif()
endforeach()

# The runs under the real grid client each start a client of their own and
# are timed by its checkpoints; keep them from competing with each other.
get_property(ABUNDIA_ALL_TESTS DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY TESTS)
foreach(t ${ABUNDIA_ALL_TESTS})
  if(t MATCHES "^client_")
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK abundia_grid_client)
  endif()
endforeach()
