# Tests of the asyn and ADCore stand-ins of the host layer.
if(TARGET hostioc_adcore)
  vyx_add_gtest(NAME asyn_tests
    SOURCES asyn_params.cpp asyn_port.cpp asyn_shell.cpp
    LIBS hostioc_asyn hostioc_testsupport)
  vyx_add_gtest(NAME adcore_tests
    SOURCES adcore_pool.cpp adcore_driver.cpp
    LIBS hostioc_adcore hostioc_testsupport)
endif()
