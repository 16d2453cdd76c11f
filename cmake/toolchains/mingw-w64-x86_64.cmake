# Cross-compiles for Windows x64 with Debian's mingw-w64, POSIX thread model (std::thread and std::mutex
# need it). OpenSSL and libxml2 come from scripts/build-windows-deps.sh, which prints their prefix last:
#   cmake -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DQV_WINDOWS_DEPS="$(scripts/build-windows-deps.sh | tail -n1)"
# QV_WINDOWS_DEPS may come from the environment instead. zlib is Debian's libz-mingw-w64-dev.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_HOST}-windres)

if(NOT QV_WINDOWS_DEPS AND DEFINED ENV{QV_WINDOWS_DEPS})
    set(QV_WINDOWS_DEPS "$ENV{QV_WINDOWS_DEPS}")
endif()
set(QV_WINDOWS_DEPS "${QV_WINDOWS_DEPS}"
    CACHE PATH "Prefix of the Windows x64 OpenSSL and libxml2 (the last line scripts/build-windows-deps.sh prints)")
# The toolchain file is read again for every try_compile project; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_DEPS)
# The script writes this file last: without it the folder is not a finished build.
if(NOT EXISTS "${QV_WINDOWS_DEPS}/.qv-windows-deps-complete")
    message(FATAL_ERROR "QV_WINDOWS_DEPS (\"${QV_WINDOWS_DEPS}\") is not a folder made by "
                        "scripts/build-windows-deps.sh; run it and pass the prefix it prints")
endif()

# Libraries and headers only from the Windows prefixes, never the build machine's; programs (perl,
# pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${QV_WINDOWS_DEPS}" /usr/${QV_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (used by FindLibXml2) reads only the prefix's .pc files; they hold absolute paths.
set(ENV{PKG_CONFIG_LIBDIR} "${QV_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Everything links statically: the deliverable is one file with no DLLs beside it.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
