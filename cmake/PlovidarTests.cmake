# Helpers of the test build; tests/CMakeLists.txt includes this file.

include(GoogleTest)

# Lists a test program's cases for CTest (plovidar_add_cases).
set(_plovidar_list_cases ${CMAKE_CURRENT_LIST_DIR}/PlovidarListCases.cmake)

# The exit code of a test program that skipped something and in which nothing
# failed (support/gtest_main.cpp; 77, which automake's test driver reads as
# a skip as well). Every test that runs such a program counts that code, and
# nothing else, as skipped.
set(PLOVIDAR_SKIPPED_EXIT_CODE 77)

# plovidar_gtest_program(<target> <source>...)
# A GoogleTest program, with the main that ends a run with
# PLOVIDAR_SKIPPED_EXIT_CODE when it skipped something and nothing failed.
# plovidar_add_cases takes no other.
function(plovidar_gtest_program target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE plovidar_gtest_main)
  set_property(TARGET ${target} PROPERTY PLOVIDAR_GTEST_PROGRAM TRUE)
endfunction()

# plovidar_windows_path(<var> <path>)
# Sets <var> to <path> as a Windows program under Wine sees it: Wine maps
# drive Z: to the root of the host's file system.
function(plovidar_windows_path var path)
  get_filename_component(path "${path}" ABSOLUTE)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# plovidar_add_cases(<target> [PREFIX <prefix>] [ENVIRONMENT <VAR=value>...]
#                    [PROPERTIES <property> <value>...])
# Registers every case of the GoogleTest program <target> as a CTest test of
# its own, named <prefix><Suite>.<Case>, a row of a table
# <prefix><Rows>/<Suite>.<Case>/<row>, so that each case has its own time
# limit and counts once in the summary. Every case gets the environment and
# the properties given, and counts as skipped by the exit code alone: a whole
# table run as one test with a skipped row and a failed one has failed. A
# TIMEOUT among the properties is handed to the program's watchdog as well.
#
# Where PLOVIDAR_LIST_CASES is on, the program lists its own cases right
# after it is linked (PlovidarListCases.cmake; wine.sh hands such a listing
# to tests/wine/list-cases.sh), and a listing that names no case fails the
# build. Where this host can start the tree's programs only under
# emulation, it is off: the cases are then read from the sources
# (gtest_add_tests), with each table as one test.
function(plovidar_add_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "ENVIRONMENT;PROPERTIES")
  get_property(own_main TARGET ${target} PROPERTY PLOVIDAR_GTEST_PROGRAM)
  if(NOT own_main)
    message(FATAL_ERROR "${target} is not made by plovidar_gtest_program: with GoogleTest's own "
                        "main, a case that skips would count as passed")
  endif()
  # The program's watchdog ends a run shortly before the time limit, saying
  # where it stopped (support/gtest_main.cpp).
  list(FIND arg_PROPERTIES TIMEOUT at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET arg_PROPERTIES ${at} limit)
    list(APPEND arg_ENVIRONMENT "PLOVIDAR_TIME_LIMIT=${limit}")
  endif()
  if(NOT PLOVIDAR_LIST_CASES)
    gtest_add_tests(TARGET ${target} TEST_PREFIX "${arg_PREFIX}" TEST_LIST cases)
    set_tests_properties(${cases} PROPERTIES
      SKIP_RETURN_CODE ${PLOVIDAR_SKIPPED_EXIT_CODE}
      ENVIRONMENT "${arg_ENVIRONMENT}"
      ${arg_PROPERTIES})
    return()
  endif()

  get_property(count GLOBAL PROPERTY PLOVIDAR_CASE_LISTS)
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY PLOVIDAR_CASE_LISTS ${count})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/plovidar_cases_${count}")

  # What every case gets, set by the script the listing writes (on the list
  # "cases"). Bracket arguments keep the semicolons of the environment and
  # the backslashes of Windows paths as they are.
  set(content "set_tests_properties(\${cases} PROPERTIES\n")
  string(APPEND content "  SKIP_RETURN_CODE ${PLOVIDAR_SKIPPED_EXIT_CODE}\n")
  if(arg_ENVIRONMENT)
    string(APPEND content "  ENVIRONMENT [==[${arg_ENVIRONMENT}]==]\n")
  endif()
  set(name "")
  foreach(item IN LISTS arg_PROPERTIES)
    if(name STREQUAL "")
      set(name "${item}")
    else()
      string(APPEND content "  ${name} [==[${item}]==]\n")
      set(name "")
    endif()
  endforeach()
  string(APPEND content ")\n")
  file(WRITE "${base}_properties.cmake" "${content}")

  get_property(runner TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  if(NOT runner)
    set(runner "${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DRUNNER=${runner}" "-DPROGRAM=$<TARGET_FILE:${target}>"
            "-DPREFIX=${arg_PREFIX}" "-DPROPERTIES=${base}_properties.cmake"
            "-DTESTS=${base}_tests.cmake" -P "${_plovidar_list_cases}"
    BYPRODUCTS "${base}_tests.cmake"
    VERBATIM)
  # CTest reads the cases when it starts; where the program has not been
  # listed yet, a test of that name fails in their place.
  file(WRITE "${base}_include.cmake"
       "if(EXISTS [==[${base}_tests.cmake]==])\n"
       "  include([==[${base}_tests.cmake]==])\n"
       "else()\n"
       "  add_test(${target}_NOT_LISTED ${target}_NOT_LISTED)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
