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
