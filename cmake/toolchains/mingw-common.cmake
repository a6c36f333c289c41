# mingw-w64 with the posix thread model: the code uses std::thread and
# std::mutex, which the win32 model of this compiler generation lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TLV_MINGW_TRIPLE})
set(CMAKE_C_COMPILER ${TLV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TLV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TLV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TLV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Users install the DLLs and programs alone: no compiler runtime DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# The static runtime libraries carry debug sections: a release leaves them out.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
# Tests run the programs under Wine, through a launcher that tries again
# when Wine failed to start the process at all.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
