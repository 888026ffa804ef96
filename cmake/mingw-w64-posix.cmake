# Cross build for 64-bit Windows with mingw-w64. The posix thread variant is
# required: the win32 variant of GCC 12 has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
find_program(_mingw_cxx ${_triple}-g++-posix)
find_program(_mingw_cc ${_triple}-gcc-posix)
find_program(_mingw_rc ${_triple}-windres)
if(NOT _mingw_cxx OR NOT _mingw_cc)
  message(FATAL_ERROR
    "${_triple}-g++-posix was not found. Install it with: "
    "apt-get install g++-mingw-w64-x86-64-posix")
endif()
if(NOT _mingw_rc)
  message(FATAL_ERROR
    "${_triple}-windres was not found. Install it with: "
    "apt-get install binutils-mingw-w64-x86-64")
endif()

set(CMAKE_C_COMPILER ${_mingw_cc})
set(CMAKE_CXX_COMPILER ${_mingw_cxx})
set(CMAKE_RC_COMPILER ${_mingw_rc})

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Windows machine with nothing else installed must run the result.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
