# Super-frames through a DMA channel to a slave that reads every byte, against memcpy.
if(TARGET kavel)
  vyx_add_bench(NAME kavel_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kavel_channel_bench.cpp
    LIBS kavel)
  target_include_directories(kavel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests)
endif()
