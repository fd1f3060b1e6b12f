# 32-bit Windows with Debian's mingw-w64 (posix threads, static runtime).
set(GLOWCAM_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
# 32-bit Windows promises threads' stacks 4-byte alignment only: every
# function whose SSE spills need 16 bytes realigns its own frame.
string(APPEND CMAKE_C_FLAGS_INIT " -mstackrealign")
string(APPEND CMAKE_CXX_FLAGS_INIT " -mstackrealign")
