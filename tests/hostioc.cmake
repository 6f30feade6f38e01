# Host layer tests: libCom through the project's headers, the dbCore stand-ins, the
# registration generator, record processing, console capture and the IOC executable.
set(hostiocTestDir ${CMAKE_CURRENT_LIST_DIR}/hostioc)

add_library(hostioc_test_ioc_support STATIC ${hostiocTestDir}/testIocSupport.cpp)
target_link_libraries(hostioc_test_ioc_support PRIVATE hostioc_com)
hostioc_add_ioc(NAME hostioc_test_ioc LIBS hostioc_test_ioc_support DBD ${hostiocTestDir}/testIoc.dbd)

vyx_add_gtest(NAME hostioc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostioc_libcom_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hostioc_registration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hostioc_record_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hostioc_capture_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hostioc_ioc_test.cpp
          ${hostiocTestDir}/sampleSupport.cpp
  LIBS hostioc_testsupport hostioc_com)
hostioc_add_registration(hostioc_test FUNCTION hostiocSampleRegister DBD ${hostiocTestDir}/sample.dbd)
target_include_directories(hostioc_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(hostioc_test PRIVATE
  HOSTIOC_REGEN="$<TARGET_FILE:hostioc_regen>"
  HOSTIOC_TEST_IOC="$<TARGET_FILE:hostioc_test_ioc>"
  HOSTIOC_TEST_DIR="${hostiocTestDir}")
# The function registry falls back to the executable's own global symbols.
set_target_properties(hostioc_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(hostioc_test hostioc_test_ioc hostioc_regen)

# Fuzz entry point of the registration generator's .dbd reader.
set(hostiocRegenSources ${CMAKE_SOURCE_DIR}/hostioc/src/regen/DbdParser.cpp)
vyx_add_gtest(NAME hostioc_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostioc_fuzz.cpp ${hostiocRegenSources}
  LIBS hostioc_com)
target_include_directories(hostioc_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/hostioc/src/regen)
vyx_add_fuzzer(NAME hostioc_dbd_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostioc_fuzz.cpp ${hostiocRegenSources}
  LIBS hostioc_com ENTRY hostiocFuzzDbd)
if(TARGET hostioc_dbd_fuzzer)
  target_include_directories(hostioc_dbd_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/hostioc/src/regen)
endif()
