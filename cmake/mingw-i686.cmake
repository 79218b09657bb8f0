# Cross build of the 32-bit Windows program with mingw-w64 (Debian's
# g++-mingw-w64-i686). The request blocks carry 32-bit buffer addresses, so
# the program is i686. The win32 thread model: the posix one links a thread
# library that imports GetTickCount64 and AddVectoredExceptionHandler, which
# Windows 98, ME and 2000 (and XP, for the first) do not have, so the program
# would not even load there. The system needs no standard-library threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 for i686 warns of overlapping copies inside std::string's operator+
# when it inlines "literal" + string at -O2 and above: a known false positive
# of that compiler in the standard library's own code (update/commands.cpp
# trips it), not a fault of ours.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# The processor: the Pentium Pro's instruction set (i686: conditional moves,
# no MMX or SSE). That is the baseline Debian builds the cross runtime for,
# and the runtime's start-up code already uses conditional moves, so nothing
# lower can be had without a runtime of our own; the program asks for the
# same, explicitly, instead of taking whatever the compiler defaults to.
# tests/windows/check_exe.sh holds the program to it.
string(APPEND CMAKE_C_FLAGS_INIT " -march=pentiumpro -mtune=generic")
string(APPEND CMAKE_CXX_FLAGS_INIT " -march=pentiumpro -mtune=generic")

set(CMAKE_STRIP /usr/bin/${MINGW_PREFIX}-strip)
