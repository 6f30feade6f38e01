# asyn and ADCore stand-ins of the host layer, and their test clients.

add_library(hostioc_asyn STATIC
  src/asyn/asynManager.cpp
  src/asyn/asynPortConnect.cpp
  src/asyn/asynManagerReport.cpp
  src/asyn/asynTrace.cpp
  src/asyn/paramList.cpp
  src/asyn/asynAccessReport.cpp
  src/asyn/asynPortDriver.cpp
  src/asyn/asynShellCommands.cpp)
target_include_directories(hostioc_asyn PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/asyn)
target_link_libraries(hostioc_asyn PUBLIC hostioc_com)

add_library(hostioc_adcore STATIC
  src/adcore/NDArray.cpp
  src/adcore/NDArrayPool.cpp
  src/adcore/asynNDArrayDriver.cpp
  src/adcore/ADDriver.cpp)
target_include_directories(hostioc_adcore PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/asyn)
target_link_libraries(hostioc_adcore PUBLIC hostioc_asyn)

target_sources(hostioc_testsupport PRIVATE
  testsupport/AsynClient.cpp
  testsupport/NDArrayClient.cpp)
target_include_directories(hostioc_testsupport PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/asyn)
target_link_libraries(hostioc_testsupport PUBLIC hostioc_adcore)
