# Register map: parse, lookup, typed read and dump costs over RAM memory interfaces.
vyx_add_bench(NAME registers_map_bench
  SOURCES registers_map_bench.cpp ${CMAKE_SOURCE_DIR}/tests/registers_access_fixture.cpp
  LIBS vyx_registers hostioc_testsupport)
target_include_directories(registers_map_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
