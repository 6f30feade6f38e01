# Board register access: the card's address map is compiled in as KAVEL_ADDR_MAP (KavelAddrMap.h).
include(${CMAKE_SOURCE_DIR}/cmake/EmbedAddrMap.cmake)
vyx_embed_addr_map(vyx_registers MAP ${CMAKE_CURRENT_SOURCE_DIR}/KavelAddrMap.txt)
