# The game profile built into both programs, and the profile, verification and search sources of
# the package library. LRK_GAME_PROFILE selects the profile text; a release build points it at
# the supported game's profile, development builds keep the sample game's.
set(LRK_GAME_PROFILE "${CMAKE_CURRENT_LIST_DIR}/sample-game.json"
    CACHE FILEPATH "JSON game profile built into the programs")
cmake_path(ABSOLUTE_PATH LRK_GAME_PROFILE BASE_DIRECTORY "${CMAKE_SOURCE_DIR}"
           OUTPUT_VARIABLE lrk_game_profile_path)
if(NOT EXISTS "${lrk_game_profile_path}")
  message(FATAL_ERROR "LRK_GAME_PROFILE: no file at ${lrk_game_profile_path}")
endif()

set(lrk_builtin_profile_cpp "${CMAKE_CURRENT_BINARY_DIR}/builtin_profile.cpp")
lrk_embed_text("${lrk_builtin_profile_cpp}" INPUT "${lrk_game_profile_path}" NAMESPACE lrk::nup
               FUNCTION builtin_profile_text)

target_sources(lrk_nup PRIVATE src/profile.cpp src/verify.cpp src/search.cpp
                               "${lrk_builtin_profile_cpp}")

# Their own test program, beside the reader's: the verification cases build packages with the
# sample-game writer of nupgen.
if(LRK_BUILD_TESTS)
  lrk_add_test(lrk_nup_game_tests
    SOURCES tests/profile_test.cpp tests/verify_test.cpp tests/search_test.cpp
    LIBS lrk::nup lrk::nupgen)
  target_compile_definitions(lrk_nup_game_tests
    PRIVATE LRK_SAMPLE_GAME_PROFILE="${CMAKE_CURRENT_LIST_DIR}/sample-game.json")
endif()
