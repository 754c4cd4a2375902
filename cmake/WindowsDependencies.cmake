# The libraries of the Windows build. fmt and nlohmann/json are used header-only from Debian's
# headers; zlib comes from Debian's MinGW package; Zstandard and libzip are the Windows builds
# that scripts/setup makes from Debian's source packages, and so is brotli (the embedded page
# files); GoogleTest is built here from Debian's
# googletest source. SHA-256 uses the system's CNG (lrk-base links bcrypt itself).

# Only the two header folders are taken from the host's include folder: the rest of it holds the
# host C library's headers, which must never reach the cross compiler.
set(lrk_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${lrk_host_headers})
foreach(folder IN ITEMS fmt nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run ./scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${lrk_host_headers}/${folder} SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${lrk_host_headers})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${lrk_host_headers})

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

find_path(lrk_zstd_include zstd.h REQUIRED)
find_library(lrk_zstd_library NAMES libzstd.a zstd_static zstd REQUIRED)
add_library(lrk_zstd INTERFACE)
target_include_directories(lrk_zstd SYSTEM INTERFACE ${lrk_zstd_include})
target_link_libraries(lrk_zstd INTERFACE ${lrk_zstd_library})
add_library(lrk::zstd ALIAS lrk_zstd)

find_path(lrk_brotli_include brotli/decode.h REQUIRED)
find_library(lrk_brotlicommon_library NAMES libbrotlicommon-static.a REQUIRED)
foreach(part IN ITEMS dec enc)
  find_library(lrk_brotli${part}_library NAMES libbrotli${part}-static.a REQUIRED)
  add_library(lrk_brotli${part} INTERFACE)
  target_include_directories(lrk_brotli${part} SYSTEM INTERFACE ${lrk_brotli_include})
  target_link_libraries(lrk_brotli${part} INTERFACE ${lrk_brotli${part}_library}
                                                    ${lrk_brotlicommon_library})
  add_library(lrk::brotli${part} ALIAS lrk_brotli${part})
endforeach()

if(LRK_BUILD_TESTS)
  set(lrk_googletest_source /usr/src/googletest)
  if(NOT EXISTS ${lrk_googletest_source}/CMakeLists.txt)
    message(FATAL_ERROR "${lrk_googletest_source} is missing: run ./scripts/setup")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${lrk_googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
