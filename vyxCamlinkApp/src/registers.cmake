# Board register access: the card's address map is compiled in as KAVEL_ADDR_MAP (KavelAddrMap.h).
include(${CMAKE_SOURCE_DIR}/cmake/EmbedAddrMap.cmake)
# The include guard skips the script's path variable in every directory after the first.
set(VYX_EMBED_ADDR_MAP_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/EmbedAddrMap.cmake)
vyx_embed_addr_map(vyx_registers MAP ${CMAKE_CURRENT_SOURCE_DIR}/KavelAddrMap.txt)
