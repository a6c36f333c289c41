# Cross-build for 64-bit Windows: the same sources, runnable under wine64 here.
set(TLV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
