# Tests of the simulated card (kavel/sim): its address map, registers, images, serial camera,
# driver faults and its IOC shell command.
vyx_add_gtest(NAME sim_tests RUNDIR
  SOURCES sim_host.cpp sim_map.cpp sim_registers.cpp sim_images.cpp sim_serial.cpp sim_driver.cpp
  LIBS kavel_sim)

if(TARGET kavel_sim_iocsh AND COMMAND hostioc_add_registration)
  vyx_add_gtest(NAME sim_shell_tests SOURCES sim_shell.cpp LIBS kavel_sim kavel_sim_iocsh hostioc_testsupport)
  hostioc_add_registration(sim_shell_tests FUNCTION simShellRegister
                           DBD ${PROJECT_SOURCE_DIR}/kavel/sim/kavelSim.dbd)
endif()
