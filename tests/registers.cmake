# Register map, typed register access and settings files of the board library.
include(${CMAKE_SOURCE_DIR}/cmake/EmbedAddrMap.cmake)
set(VYX_ADDR_MAP ${CMAKE_SOURCE_DIR}/vyxCamlinkApp/src/KavelAddrMap.txt)

vyx_add_gtest(NAME registers_map
  SOURCES registers_map_test.cpp registers_map_fuzz.cpp registers_access_fixture.cpp
  LIBS vyx_registers hostioc_testsupport RUNDIR)
vyx_embed_addr_map(registers_map MAP ${VYX_ADDR_MAP})

vyx_add_gtest(NAME registers_access
  SOURCES registers_access_test.cpp registers_access_fixture.cpp
  LIBS vyx_registers hostioc_testsupport)

vyx_add_gtest(NAME registers_access_sim
  SOURCES registers_access_sim_test.cpp registers_access_fixture.cpp
  LIBS vyx_registers kavel_sim hostioc_testsupport)
vyx_embed_addr_map(registers_access_sim MAP ${VYX_ADDR_MAP})

vyx_add_gtest(NAME registers_config
  SOURCES registers_config_test.cpp registers_config_fuzz.cpp registers_access_fixture.cpp
  LIBS vyx_registers hostioc_testsupport)
vyx_embed_addr_map(registers_config MAP ${VYX_ADDR_MAP})

# libFuzzer programs of the two parsers.
foreach(parser map config)
  vyx_add_fuzzer(NAME registers_${parser}_fuzzer
    SOURCES registers_${parser}_fuzz.cpp registers_access_fixture.cpp
    LIBS vyx_registers hostioc_testsupport)
endforeach()

# Card bring-up, board device, board shell commands and record device support, against the
# simulated card. The board's lines of the module's database definition are registered as the
# host IOC's generated registration would register them.
file(READ ${CMAKE_SOURCE_DIR}/vyxCamlinkApp/src/vyxCamlinkSupport.dbd vyxModuleDbd)
string(REGEX MATCH "# Board register access\n[^#]*" vyxBoardDbd "${vyxModuleDbd}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/registersBoard.dbd CONTENT "${vyxBoardDbd}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/vyxCamlinkApp/src/vyxCamlinkSupport.dbd)

foreach(area bringup kaveldev records commands cardstate)
  vyx_add_gtest(NAME registers_${area}
    SOURCES registers_${area}.cpp registers_bringup_support.cpp
    LIBS vyx_registers kavel_sim hostioc_testsupport RUNDIR TIMEOUT 240)
  hostioc_add_registration(registers_${area} FUNCTION registersBoardRegister
    DBD ${CMAKE_CURRENT_BINARY_DIR}/registersBoard.dbd)
endforeach()
# The card-state tests leave values on the card through a registry of their own, and dump to a
# temporary directory.
vyx_embed_addr_map(registers_cardstate MAP ${VYX_ADDR_MAP})
target_sources(registers_cardstate PRIVATE registers_access_fixture.cpp)
