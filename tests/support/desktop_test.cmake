# corrimont_desktop_test(NAME name HARNESS script [option...] SCRIPT file [ARGS arg...]
#                        [ENV VAR=VALUE...] [SHOTS dir] [NO_SHOTS] [TIMEOUT s] [LOCK name]
#                        [LABELS label...])
# An end-to-end test of the agent on a throwaway desktop: in the sandbox (sandbox-run, which
# skips with 77 and says why where it cannot make one), the harness script of tests/support
# with its options, and in it the Python scenario file of the calling folder, run with the
# agent, the local service stand-in, the shots folder (--shots, unless NO_SHOTS) and ARGS.
# SHOTS: the folder the desktop's user writes screenshots (and the harness's logs) to, bound
# into the sandbox; CMAKE_CURRENT_BINARY_DIR/shots unless given. ENV: set for the scenario
# only. LOCK: a CTest resource lock, for desktops that must not run side by side.
find_program(CORRIMONT_DESKTOP_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)

function(corrimont_desktop_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "NO_SHOTS" "NAME;SCRIPT;SHOTS;TIMEOUT;LOCK"
    "HARNESS;ARGS;ENV;LABELS")
  if(NOT T_NAME OR NOT T_HARNESS OR NOT T_SCRIPT)
    message(FATAL_ERROR "corrimont_desktop_test needs NAME, HARNESS and SCRIPT")
  endif()
  if(NOT T_SHOTS)
    set(T_SHOTS ${CMAKE_CURRENT_BINARY_DIR}/shots)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(MAKE_DIRECTORY ${T_SHOTS})
  # The desktop's user, not root, writes there.
  file(CHMOD ${T_SHOTS} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
  list(POP_FRONT T_HARNESS harness)
  set(shots_option)
  if(NOT T_NO_SHOTS)
    set(shots_option --shots ${T_SHOTS})
  endif()
  set(env)
  if(T_ENV)
    set(env env ${T_ENV})
  endif()
  add_test(NAME ${T_NAME}
    COMMAND $<TARGET_FILE:sandbox-run> --bind ${T_SHOTS} --
      ${PROJECT_SOURCE_DIR}/tests/support/${harness} ${T_HARNESS} --
      ${env} ${CORRIMONT_DESKTOP_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT}
      --agent $<TARGET_FILE:CorrimontMenulet> --service ${PROJECT_SOURCE_DIR}/outside/local_service.py
      ${shots_option} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
