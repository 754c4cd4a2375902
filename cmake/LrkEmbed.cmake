# lrk_embed_text(<output.cpp> INPUT <file> NAMESPACE <ns> FUNCTION <name>): generates a source
# whose function `std::string_view <ns>::<name>()` returns the file's bytes; rebuilt when the file
# changes.
set(LRK_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake")

function(lrk_embed_text output)
  cmake_parse_arguments(arg "" "INPUT;NAMESPACE;FUNCTION" "" ${ARGN})
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${arg_INPUT}" "-DOUTPUT=${output}"
            "-DNAMESPACE=${arg_NAMESPACE}" "-DFUNCTION=${arg_FUNCTION}" -P "${LRK_EMBED_SCRIPT}"
    DEPENDS "${arg_INPUT}" "${LRK_EMBED_SCRIPT}"
    COMMENT "Embedding ${arg_INPUT}"
    VERBATIM)
endfunction()
