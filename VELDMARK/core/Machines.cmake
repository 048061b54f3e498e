# VELDMARK's host of the machine-folder model (common/machines), and the model as VELDMARK,
# VeldSetup and Tandrel link it: veld_machines, the model with the host, which each program (and
# each test of the model in them) installs at its start (VELDMARK/core/VeldMachinesHost.h).
add_library(veld_machines_host STATIC src/machines/VeldMachinesHost.cpp)
target_link_libraries(veld_machines_host PUBLIC common_machines veld_core PRIVATE veld_ctl veld_math)

add_library(veld_machines INTERFACE)
target_link_libraries(veld_machines INTERFACE common_machines veld_core veld_machines_host)

# The model with VELDMARK's host: the machine folders against the data folder, the application
# profile and machine settings; the numeric fields with the core's machine and the evaluators; the
# pictures of the resources.
vm_add_test(VeldMachinesTest LABEL VELDMARK
  SOURCES tests/machines/MultiMachineMgrTest.cpp tests/machines/SmartEditSiteTest.cpp
          tests/machines/DIBResourceTest.cpp tests/machines/VeldMachinesHostTest.cpp
  LIBS veld_machines veld_ctl)
vm_add_test(VeldMachinesWidgetTest LABEL VELDMARK
  SOURCES tests/machines/DIBButtonTest.cpp
  LIBS veld_machines platform_ui_testing)
