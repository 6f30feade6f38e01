# Compiles the card's address map (one row per line, tab-separated fields) into a target as one
# text constant: every row ended by "|", no line feed or carriage return anywhere.
#
#   vyx_embed_addr_map(<target> MAP <file.txt> [HEADER <name.h>] [SYMBOL <identifier>])
#
# generates <name.h> (default KavelAddrMap.h) in the target's private include path, defining
# "static const char <identifier>[]" (default KAVEL_ADDR_MAP); include it in one source file.
# Run with -P (MAP, OUT, SYMBOL set) this file writes the header itself.
include_guard(GLOBAL)

function(vyx_embed_addr_map target)
  cmake_parse_arguments(E "" "MAP;HEADER;SYMBOL" "" ${ARGN})
  if(NOT E_MAP)
    message(FATAL_ERROR "vyx_embed_addr_map(${target}): MAP is required")
  endif()
  if(NOT E_HEADER)
    set(E_HEADER KavelAddrMap.h)
  endif()
  if(NOT E_SYMBOL)
    set(E_SYMBOL KAVEL_ADDR_MAP)
  endif()
  get_filename_component(map ${E_MAP} ABSOLUTE)
  set(outDir ${CMAKE_CURRENT_BINARY_DIR}/addrmap/${target})
  set(out ${outDir}/${E_HEADER})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMAP=${map} -DOUT=${out} -DSYMBOL=${E_SYMBOL} -P ${script}
    DEPENDS ${map} ${script}
    COMMENT "Embedding ${E_HEADER} from ${map}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${outDir})
endfunction()

# Script mode: one C string literal per row, so the compiler joins them into the one text.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUT)
  file(READ ${MAP} text)
  string(REPLACE "\r" "" text "${text}")
  string(FIND "${text}" "|" bar)
  if(NOT bar EQUAL -1)
    message(FATAL_ERROR "${MAP}: a field holds \"|\", which separates the rows of the compiled-in map")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "?" "\\?" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(REGEX REPLACE "^\n" "" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  if(text STREQUAL "")
    set(body "  \"\"")
  else()
    string(REPLACE "\n" "|\"\n  \"" body "${text}")
    set(body "  \"${body}|\"")
  endif()
  get_filename_component(mapName ${MAP} NAME)
  get_filename_component(outName ${OUT} NAME)
  string(MAKE_C_IDENTIFIER "INC_${outName}" guard)
  file(WRITE ${OUT}.tmp
    "/* ${outName}: generated from ${mapName}, the card's address map as one text. */\n"
    "#ifndef ${guard}\n#define ${guard}\n"
    "static const char ${SYMBOL}[] =\n${body};\n"
    "#endif\n")
  file(RENAME ${OUT}.tmp ${OUT})
endif()
