# The stand-alone IOC on iocBoot/iocSim/st.cmd, run in the run directory as scripts/run-ioc.sh
# runs it.
if(TARGET vyxCamlinkIoc)
  vyx_add_gtest(NAME ioc_startup RUNDIR TIMEOUT 600
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ioc_startup.cpp
    LIBS hostioc_testsupport)
  target_compile_definitions(ioc_startup PRIVATE
    VYX_IOC_EXE="$<TARGET_FILE:vyxCamlinkIoc>"
    VYX_IOC_SCRIPT="${PROJECT_SOURCE_DIR}/iocBoot/iocSim/st.cmd")
  add_dependencies(ioc_startup vyxCamlinkIoc)
endif()
