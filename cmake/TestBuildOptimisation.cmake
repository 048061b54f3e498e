# What the test build compiles without optimisation, beside the test programs themselves
# (VM_TEST_COMPILE_OPTIONS):
# - the code of windows: code that includes Qt's widget headers is most of the product's compile
#   time in the test build, and optimising it under the sanitizers doubles that time, while its
#   tests spend theirs waiting on events and on peer processes, not computing in it;
# - the benchmark programs, which the test build only compiles (./bench.sh builds and runs them in
#   the release configuration).
# Everything else (interpreter, core, controller, compiler, server, simulated controllers, drivers)
# keeps the build's optimisation, so that the tests that compute, and the real-time loops of the
# simulated machines, run at speed.

# Adds -O0 to every such library and program under <dir>.
function(vm_unoptimised_in_test_build dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(test ${target} VM_TEST)
    if(test OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    vm_compiles_with_qt_widgets(${target} qt)
    if(qt OR target MATCHES "Bench$")
      target_compile_options(${target} PRIVATE -O0)
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    vm_unoptimised_in_test_build(${child})
  endforeach()
endfunction()
