# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 GCC (posix thread
# model, so that std::thread and std::mutex work). Programs are linked
# statically: they need nothing beyond the DLLs every Windows has.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RPTSCAN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RPTSCAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RPTSCAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RPTSCAN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RPTSCAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows programs built here run on this machine under Wine: test discovery
# and ctest start them through scripts/wine-run, with Wine's prefix kept in
# the build folder.
get_filename_component(rptscan_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "RPTSCAN_WINEPREFIX=${CMAKE_BINARY_DIR}/wine" "${rptscan_root}/scripts/wine-run")
