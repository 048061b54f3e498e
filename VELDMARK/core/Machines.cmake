# The machine-folder model (common/machines) with VELDMARK's data folder, application profile,
# machine settings, core and evaluators: the machine folders against the data folder; the numeric
# fields with the core's machine and the evaluators; the pictures of the resources.
vm_add_test(VeldMachinesTest LABEL VELDMARK
  SOURCES tests/machines/MultiMachineMgrTest.cpp tests/machines/SmartEditSiteTest.cpp
          tests/machines/DIBResourceTest.cpp
  LIBS common_machines veld_ctl)
vm_add_test(VeldMachinesWidgetTest LABEL VELDMARK
  SOURCES tests/machines/DIBButtonTest.cpp
  LIBS common_machines platform_ui_testing)
