# Tests of camera image acquisition: the camera port, its frame-grabber device, image stream and
# shutter routines, against the simulated card.
if(TARGET vyx_camera AND TARGET kavel_sim AND TARGET hostioc_testsupport)
  set(cameraTestDir ${CMAKE_CURRENT_LIST_DIR})
  vyx_add_gtest(NAME camera_tests
    SOURCES ${cameraTestDir}/camera_config.cpp
            ${cameraTestDir}/camera_stream.cpp
            ${cameraTestDir}/camera_params.cpp
            ${cameraTestDir}/camera_acquire.cpp
            ${cameraTestDir}/camera_shutter.cpp
            ${cameraTestDir}/camera/CameraTestSupport.cpp
    LIBS vyx_camera kavel_sim hostioc_testsupport)
  target_include_directories(camera_tests PRIVATE ${cameraTestDir}/camera)

  # The camera port as built against a real ADCore 3.9, which has no bits-per-pixel parameter
  # or NDArray field: it must compile all the same.
  add_library(camera_adcore39_check OBJECT ${cameraTestDir}/camera/Adcore39Check.cpp)
  target_link_libraries(camera_adcore39_check PRIVATE vyx_camera)
endif()

# Fuzz entry point of the image stream, on a device of a board the host lacks (no simulated card).
if(TARGET vyx_camera)
  vyx_add_gtest(NAME camera_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_fuzz.cpp LIBS vyx_camera)
  vyx_add_fuzzer(NAME camera_image_stream_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_fuzz.cpp
    LIBS vyx_camera ENTRY cameraFuzzImageStream)
endif()
