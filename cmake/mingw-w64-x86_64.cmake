# Cross-builds DiderOz for 64-bit Windows with Debian's MinGW-w64 compilers
# (the POSIX thread model, so std::thread works). Everything is linked
# statically: the .exe needs only the DLLs every Windows installation has.
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the thread library go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# Tests and tools run under Wine on the build machine.
find_program(DIDEROZ_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT DIDEROZ_WINE)
  find_program(DIDEROZ_WINE NAMES wine64 wine)
endif()
if(DIDEROZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DIDEROZ_WINE})
endif()
