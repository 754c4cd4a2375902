# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the POSIX-threads variant,
# which std::thread and std::mutex need). Programs are linked statically, so they start under
# Wine without any DLL beside them; tests run through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(lrk_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${lrk_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${lrk_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${lrk_mingw_triple}-windres)

# Zstandard and libzip, built for Windows by scripts/setup from Debian's source packages.
get_filename_component(lrk_checkout ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(LRK_MINGW_DEPS ${lrk_checkout}/build/mingw-deps/prefix CACHE PATH
    "Windows builds of the libraries Debian ships no MinGW package of")

set(CMAKE_FIND_ROOT_PATH /usr/${lrk_mingw_triple} ${LRK_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 defines std::type_info::operator== inline in C++23 and again in the static libstdc++:
# both are the same function, so the second definition is let through.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")
set(CMAKE_CROSSCOMPILING_EMULATOR ${lrk_checkout}/scripts/wine-run)
