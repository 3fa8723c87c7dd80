# Cross build for the host's platform: 32-bit Windows (i686), MinGW-w64 GCC.
# Every binary links its runtime statically, so ferrow.p and the test programs
# need no DLL beyond the system's own. Test programs run under Wine.
#
# The same file is installed with the modeler_library package
# (PREFIX/lib/cmake/modeler_library/); used from there, packages are found in
# that prefix as well, so a plug-in cross-builds on a Windows SDK prefix with
# nothing but -DCMAKE_TOOLCHAIN_FILE=... .
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FERROW_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model gives the test code the whole C++ thread library; it
# is linked in statically like the rest of the runtime.
find_program(CMAKE_C_COMPILER NAMES ${FERROW_MINGW_TRIPLE}-gcc-posix ${FERROW_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FERROW_MINGW_TRIPLE}-g++-posix ${FERROW_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FERROW_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FERROW_MINGW_TRIPLE})
get_filename_component(_modeler_sdk_prefix ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
if(EXISTS ${_modeler_sdk_prefix}/lib/cmake/modeler_library/modeler_libraryConfig.cmake)
  list(APPEND CMAKE_FIND_ROOT_PATH ${_modeler_sdk_prefix})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the test programs through Wine: in this repository in a prefix of
# the build tree; from an installed package with plain `wine` when there is one.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
else()
  find_program(_modeler_wine wine)
  if(_modeler_wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${_modeler_wine})
  endif()
endif()
