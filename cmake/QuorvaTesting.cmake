# What a test file's cases need from outside their own process is declared with the file;
# ctest reads nothing from test names. The two shared resources of the tree:
#   FIXTURES stun_servers        the loopback STUN servers on 3478 / 4000 (tests/standins)
#   LOCK quorva_tunnel_ports     the library's fixed tunnel ports 26001 / 38002 (one such
#                                case at a time across the whole tree)
# Each also becomes a ctest label, so `ctest -L stun_servers` runs the cases that use it.
# AGAIN_WITH <VAR=value> registers the file's cases a second time with that environment,
# named with the suffix ".<VAR=value>".
#
#   quorva_test_file_needs(ConnectTest.cpp FIXTURES stun_servers LOCK quorva_tunnel_ports)
#   quorva_test_file_needs(HandleTest.cpp FIXTURES stun_servers AGAIN_WITH MALLOC_ARENA_MAX=1)
#   quorva_add_gtest_programs(quorva_tests SOURCES ${sources} TARGETS_VAR programs)
#
# quorva_add_gtest_programs builds one program of the files that need nothing and one
# program per file that needs something (named <name>_<file>), discovers their cases with
# those properties and returns the program targets in TARGETS_VAR for the caller to link.

include(GoogleTest)

function(quorva_test_file_needs file)
  cmake_parse_arguments(NEED "" "FIXTURES;LOCK;AGAIN_WITH" "" ${ARGN})
  if(NEED_UNPARSED_ARGUMENTS OR (NOT NEED_FIXTURES AND NOT NEED_LOCK AND NOT NEED_AGAIN_WITH))
    message(FATAL_ERROR "quorva_test_file_needs(${file}): FIXTURES <name>, LOCK <name> and/or AGAIN_WITH <VAR=value>")
  endif()
  get_filename_component(path ${file} ABSOLUTE)
  if(NEED_FIXTURES)
    set_property(SOURCE ${path} PROPERTY QUORVA_TEST_FIXTURES ${NEED_FIXTURES})
  endif()
  if(NEED_LOCK)
    set_property(SOURCE ${path} PROPERTY QUORVA_TEST_LOCK ${NEED_LOCK})
  endif()
  if(NEED_AGAIN_WITH)
    set_property(SOURCE ${path} PROPERTY QUORVA_TEST_AGAIN_WITH ${NEED_AGAIN_WITH})
  endif()
endfunction()

function(_quorva_gtest_program target sources fixture lock again prefix extra)
  add_executable(${target} ${sources})
  set(props TIMEOUT 120)
  set(labels)
  if(fixture)
    list(APPEND props FIXTURES_REQUIRED ${fixture})
    list(APPEND labels ${fixture})
  endif()
  if(lock)
    list(APPEND props RESOURCE_LOCK ${lock})
    list(APPEND labels ${lock})
  endif()
  if(labels)
    # The discovery script would split a list: one label naming both, which `ctest -L`
    # (a regular expression) finds by either name.
    string(REPLACE ";" "," labels "${labels}")
    list(APPEND props LABELS ${labels})
  endif()
  set(prefix_args)
  if(prefix)
    set(prefix_args TEST_PREFIX ${prefix})
  endif()
  gtest_discover_tests(${target} ${prefix_args} ${extra} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  if(again)
    gtest_discover_tests(${target} ${prefix_args} TEST_SUFFIX .${again} ${extra} DISCOVERY_TIMEOUT 60
                         PROPERTIES ${props} ENVIRONMENT ${again})
  endif()
endfunction()

function(quorva_add_gtest_programs name)
  cmake_parse_arguments(PROG "NO_PRETTY_VALUES" "TEST_PREFIX;TARGETS_VAR" "SOURCES" ${ARGN})
  set(extra)
  if(PROG_NO_PRETTY_VALUES)
    set(extra NO_PRETTY_VALUES)
  endif()
  set(plain)
  set(targets)
  foreach(src ${PROG_SOURCES})
    get_filename_component(path ${src} ABSOLUTE)
    get_source_file_property(fixture ${path} QUORVA_TEST_FIXTURES)
    get_source_file_property(lock ${path} QUORVA_TEST_LOCK)
    get_source_file_property(again ${path} QUORVA_TEST_AGAIN_WITH)
    if(NOT fixture AND NOT lock AND NOT again)
      list(APPEND plain ${path})
      continue()
    endif()
    if(NOT fixture)
      set(fixture "")
    endif()
    if(NOT lock)
      set(lock "")
    endif()
    if(NOT again)
      set(again "")
    endif()
    get_filename_component(stem ${path} NAME_WE)
    _quorva_gtest_program(${name}_${stem} "${path}" "${fixture}" "${lock}" "${again}" "${PROG_TEST_PREFIX}"
                          "${extra}")
    list(APPEND targets ${name}_${stem})
  endforeach()
  if(plain)
    _quorva_gtest_program(${name} "${plain}" "" "" "" "${PROG_TEST_PREFIX}" "${extra}")
    list(APPEND targets ${name})
  endif()
  if(PROG_TARGETS_VAR)
    set(${PROG_TARGETS_VAR} ${targets} PARENT_SCOPE)
  endif()
endfunction()

# How a test starts a program of the build (the simulator, the CLI): the program itself, or
# in a cross build with CMAKE_CROSSCOMPILING_EMULATOR a script of the build tree that runs
# it through the emulator, so a test that spawns it needs no other change.
#
#   quorva_program_command(cloudsim_cmd quorva-cloudsim)
function(quorva_program_command var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(script ${PROJECT_BINARY_DIR}/emulated/${target})
  get_property(generated GLOBAL PROPERTY QUORVA_EMULATED_${target})
  if(NOT generated)
    file(GENERATE OUTPUT ${script} CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${target}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY QUORVA_EMULATED_${target} TRUE)
  endif()
  set(${var} ${script} PARENT_SCOPE)
endfunction()
