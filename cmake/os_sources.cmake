# posebridge_os_sources(<out-var> <concept>... [WINDOWS_ONLY <concept>...])
#
# Sets <out-var> to the system-specific source of each concept:
# <concept>_win.cpp when building for Windows, <concept>_posix.cpp otherwise.
# Both files of every concept must exist whichever system is being built,
# so that a forgotten _win.cpp stops the Linux configure step as well,
# rather than showing up later as a link error in the Windows build.
# WINDOWS_ONLY concepts have a _win.cpp alone and add nothing elsewhere.
function(posebridge_os_sources out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WINDOWS_ONLY")
  if(WIN32)
    set(os win)
  else()
    set(os posix)
  endif()
  set(sources "")
  set(missing "")
  foreach(concept IN LISTS arg_UNPARSED_ARGUMENTS)
    foreach(each win posix)
      if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${concept}_${each}.cpp")
        list(APPEND missing "${concept}_${each}.cpp")
      endif()
    endforeach()
    list(APPEND sources "${concept}_${os}.cpp")
  endforeach()
  foreach(concept IN LISTS arg_WINDOWS_ONLY)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${concept}_win.cpp")
      list(APPEND missing "${concept}_win.cpp")
    endif()
    if(WIN32)
      list(APPEND sources "${concept}_win.cpp")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: missing ${missing}")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
