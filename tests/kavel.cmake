# Tests of the card framework layer, against the tests' own loopback card.
if(TARGET kavel)
  vyx_add_gtest(NAME kavel_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kavel_stream_test.cpp ${CMAKE_CURRENT_LIST_DIR}/kavel_memory_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/kavel_wbx_test.cpp ${CMAKE_CURRENT_LIST_DIR}/kavel_batcher_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/kavel_driver_test.cpp
    LIBS kavel)

  # Fuzz entry points of the batcher reader and of the register protocol's response side.
  vyx_add_gtest(NAME kavel_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/kavel_fuzz.cpp LIBS kavel)
  foreach(entry Batcher Wbx)
    string(TOLOWER ${entry} name)
    vyx_add_fuzzer(NAME kavel_${name}_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/kavel_fuzz.cpp
      LIBS kavel ENTRY kavelFuzz${entry})
  endforeach()
endif()
