# 32-bit Windows with Debian's mingw-w64 (posix threads, static runtime).
set(GLOWCAM_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
