# The stand-in of the older Tavrix cards' driver (olderdriver/): what it does for each emulated card
# of outside/oldercard, the requests run by the dual-port memory protocol of the in-process
# controller library above. It lives beside that library, which it is built from.
add_library(older_driver_standin_core STATIC olderdriver/src/DriverCard.cpp)
target_include_directories(older_driver_standin_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/olderdriver/include)
target_link_libraries(older_driver_standin_core PUBLIC older_card_standin older_driver_interface veld_inprocess
  PRIVATE common_host)

# TavrixNT: the stand-in of the older driver as the program the first opener starts.
add_executable(TavrixNT olderdriver/program/main.cpp olderdriver/program/OlderDriverDevice.cpp)
target_include_directories(TavrixNT PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/olderdriver/program)
target_link_libraries(TavrixNT PRIVATE older_driver_standin_core platform_kernel platform_channel platform_profile platform_sys
  common_host)

# The in-process card classes through the stand-in program, as their users meet it.
vm_add_test(OlderDriverProcessTest LABEL VELDMARK
  SOURCES tests/inprocess/OlderDriverProcessTest.cpp
  LIBS veld_inprocess older_card_standin older_driver_interface older_driver_testing platform_kernel_client
       platform_channel platform_profile platform_sys common_host)
if(TARGET OlderDriverProcessTest)
  add_dependencies(OlderDriverProcessTest TavrixNT)
  target_compile_definitions(OlderDriverProcessTest PRIVATE VM_TAVRIXNT_PROGRAM="$<TARGET_FILE:TavrixNT>")
endif()
