# Helpers of the test build; tests/CMakeLists.txt includes this file.

include(GoogleTest)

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
# the properties given.
#
# Where PLOVIDAR_LIST_CASES is on, the program lists its own cases right
# after it is linked (gtest_discover_tests; wine.sh hands such a listing to
# tests/wine/list-cases.sh). Where this host can start the tree's programs
# only under emulation, it is off: the cases are then read from the sources
# (gtest_add_tests), with each table as one test.
function(plovidar_add_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "ENVIRONMENT;PROPERTIES")
  if(NOT PLOVIDAR_LIST_CASES)
    gtest_add_tests(TARGET ${target} TEST_PREFIX "${arg_PREFIX}" TEST_LIST cases)
    set_tests_properties(${cases} PROPERTIES
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      ENVIRONMENT "${arg_ENVIRONMENT}"
      ${arg_PROPERTIES})
    return()
  endif()

  get_property(count GLOBAL PROPERTY PLOVIDAR_CASE_LISTS)
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY PLOVIDAR_CASE_LISTS ${count})
  set(cases plovidar_cases_${count})
  gtest_discover_tests(${target}
    TEST_PREFIX "${arg_PREFIX}"
    TEST_LIST ${cases}
    # Rows are named by the tables' name generators; the default would add
    # the bytes of each row's parameter to its name.
    NO_PRETTY_VALUES
    # Listing makes the test prefix first where it is missing, which takes
    # minutes on some hosts.
    DISCOVERY_TIMEOUT 2100)

  # gtest_discover_tests would flatten a list value such as the environment
  # into separate arguments; CTest runs this script once the cases are known
  # and sets the properties instead. Bracket arguments keep the semicolons
  # and the backslashes of Windows paths as they are.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${cases}_properties.cmake")
  set(content "if(${cases})\n  set_tests_properties(\${${cases}} PROPERTIES\n")
  if(arg_ENVIRONMENT)
    string(APPEND content "    ENVIRONMENT [==[${arg_ENVIRONMENT}]==]\n")
  endif()
  set(name "")
  foreach(item IN LISTS arg_PROPERTIES)
    if(name STREQUAL "")
      set(name "${item}")
    else()
      string(APPEND content "    ${name} [==[${item}]==]\n")
      set(name "")
    endif()
  endforeach()
  string(APPEND content "  )\nendif()\n")
  file(WRITE "${script}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
