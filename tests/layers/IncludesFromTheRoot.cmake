# Every include of a project file names it from the root of the sources ("audio/AudioTypes.h"),
# so that only the include folders of the layers find it. A relative one ("../audio/AudioTypes.h",
# or "sim/SimDriver.h" from platform/) is found beside the including file, whatever the module
# links.
#   cmake -DROOT=<source folder> -P IncludesFromTheRoot.cmake
file(GLOB tops LIST_DIRECTORIES true ${ROOT}/*)
set(relative)
foreach(top ${tops})
  # Build trees hold generated sources, hidden folders none of ours.
  get_filename_component(name ${top} NAME)
  if(NOT IS_DIRECTORY ${top} OR name MATCHES "^\\." OR EXISTS ${top}/CMakeCache.txt)
    continue()
  endif()
  file(GLOB_RECURSE sources ${top}/*.cpp ${top}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(included MATCHES "(^|/)\\.\\.?/" OR NOT EXISTS ${ROOT}/${included})
        file(RELATIVE_PATH where ${ROOT} ${source})
        list(APPEND relative "${where}: \"${included}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(relative)
  list(JOIN relative "\n  " text)
  message(FATAL_ERROR "includes not named from the root of the sources:\n  ${text}")
endif()
