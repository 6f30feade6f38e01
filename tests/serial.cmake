# Tests of the camera serial port: the frame format and the receive endpoint on the framework
# alone; the serial device, the octet port, a soak and the asynOctet shell commands against the
# simulated card.
set(serialDir ${CMAKE_CURRENT_LIST_DIR})
add_library(serial_test_support STATIC ${serialDir}/serial_support.cpp)
target_include_directories(serial_test_support PUBLIC ${serialDir})
target_link_libraries(serial_test_support PUBLIC kavel hostioc_testsupport)

set(serialLibs vyx_serial serial_test_support)
set(serialSimLibs vyx_serial kavel_sim serial_test_support)

vyx_add_gtest(NAME serial_frame SOURCES ${serialDir}/serial_frame.cpp LIBS ${serialLibs})
vyx_add_gtest(NAME serial_slave SOURCES ${serialDir}/serial_slave.cpp LIBS ${serialLibs})
vyx_add_gtest(NAME serial_dev SOURCES ${serialDir}/serial_dev.cpp LIBS ${serialSimLibs})
vyx_add_gtest(NAME serial_port SOURCES ${serialDir}/serial_port.cpp LIBS ${serialSimLibs})
vyx_add_gtest(NAME serial_soak SOURCES ${serialDir}/serial_soak.cpp LIBS ${serialSimLibs})
vyx_add_gtest(NAME serial_shell SOURCES ${serialDir}/serial_shell.cpp LIBS ${serialSimLibs})
hostioc_add_registration(serial_shell FUNCTION serialShellRegister DBD ${serialDir}/serial_shell.dbd)

# Fuzz entry point of the receive endpoint.
vyx_add_gtest(NAME serial_fuzz SOURCES ${serialDir}/serial_fuzz.cpp LIBS vyx_serial)
vyx_add_fuzzer(NAME serial_slave_fuzzer SOURCES ${serialDir}/serial_fuzz.cpp LIBS vyx_serial
  ENTRY serialFuzzSlaveFrame)
