# The stand-alone IOC: everything that exists of the module, the simulated card and asyn,
# registered from their .dbd files.
if(NOT COMMAND hostioc_add_ioc)
  return()
endif()
set(iocLibs)
set(iocDbd)
foreach(pair "vyxCamlink;vyxCamlinkApp/src/vyxCamlinkSupport.dbd"
             "kavel_sim_iocsh;kavel/sim/kavelSim.dbd"
             "hostioc_asyn;hostioc/dbd/asyn.dbd")
  list(GET pair 0 lib)
  list(GET pair 1 dbd)
  if(TARGET ${lib} AND EXISTS ${CMAKE_SOURCE_DIR}/${dbd})
    list(APPEND iocLibs ${lib})
    list(APPEND iocDbd ${CMAKE_SOURCE_DIR}/${dbd})
  endif()
endforeach()
if(TARGET kavel_sim)
  list(APPEND iocLibs kavel_sim)
endif()
hostioc_add_ioc(NAME vyxCamlinkIoc LIBS ${iocLibs} hostioc_com DBD ${iocDbd})
if(VYX_SANITIZE)
  target_sources(vyxCamlinkIoc PRIVATE ${CMAKE_SOURCE_DIR}/tests/SanitizerDefaults.cpp)
endif()
