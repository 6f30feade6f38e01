# Benchmark of the camera's image path against bare memcpys, on the simulated card.
if(TARGET vyx_camera AND TARGET kavel_sim AND TARGET hostioc_testsupport)
  vyx_add_bench(NAME camera_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_image.cpp
            ${CMAKE_SOURCE_DIR}/tests/camera/CameraTestSupport.cpp
    LIBS vyx_camera kavel_sim hostioc_testsupport)
  target_include_directories(camera_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/camera)
endif()
