# libdeflate, the faster deflater and inflater, as the target
# dideroz_libdeflate. Linux links Debian's libdeflate-dev; the Windows cross
# build compiles Debian's own source package (fetched into
# /usr/src/libdeflate by `scripts/install-deps --windows`) with the MinGW
# toolchain into a static library of the build folder, as Debian ships no
# MinGW build of it.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(DIDEROZ_LIBDEFLATE_SOURCE /usr/src/libdeflate CACHE PATH "libdeflate's Debian sources")
  if(NOT EXISTS ${DIDEROZ_LIBDEFLATE_SOURCE}/libdeflate.h)
    message(FATAL_ERROR "libdeflate's sources are not in ${DIDEROZ_LIBDEFLATE_SOURCE}: "
                        "scripts/install-deps --windows fetches them from Debian")
  endif()
  enable_language(C)
  file(GLOB libdeflate_sources
    ${DIDEROZ_LIBDEFLATE_SOURCE}/lib/*.c
    ${DIDEROZ_LIBDEFLATE_SOURCE}/lib/x86/*.c)
  add_library(dideroz_libdeflate STATIC ${libdeflate_sources})
  target_include_directories(dideroz_libdeflate SYSTEM PUBLIC ${DIDEROZ_LIBDEFLATE_SOURCE})
  # Debian's own build flags for it; its code is not ours to warn about.
  target_compile_options(dideroz_libdeflate PRIVATE -O2 -w)
  set_target_properties(dideroz_libdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(dideroz_libdeflate INTERFACE)
  target_link_libraries(dideroz_libdeflate INTERFACE PkgConfig::LIBDEFLATE)
endif()
