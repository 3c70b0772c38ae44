# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread model, so
# std::thread and std::mutex work). TALLYVANE_WINDOWS_PREFIX, when set, is where
# scripts/windows-toolchain installs the libraries built for Windows; it is searched first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(_roots /usr/${_triple})
if(DEFINED ENV{TALLYVANE_WINDOWS_PREFIX})
    list(PREPEND _roots "$ENV{TALLYVANE_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH ${_roots})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
