/*
 * Loads a plugin that lies beside the test program, calls into it, and maps addresses back to the
 * module that contains them. Failed loads must return nothing and explain themselves in the error
 * text.
 */
#include <gtest/gtest.h>

#include "platform/sys/Folders.h"
#include "platform/sys/Library.h"

namespace {

TEST(SharedLibrary, LoadsByAbsolutePathAndFindsSymbols) {
  const auto path = vm::sys::ProgramFolder() / "vm_sys_test_plugin.so";
  std::string error;
  auto library = vm::sys::SharedLibrary::Open(path, &error);
  ASSERT_TRUE(library) << error;
  auto* answer = library->Function<int(int)>("VmTestPluginAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(20), 41);
  EXPECT_EQ(library->Symbol("NoSuchSymbol"), nullptr);
  EXPECT_EQ(vm::sys::ModulePathOf(reinterpret_cast<const void*>(answer)), path);
}

TEST(SharedLibrary, RefusesRelativePathsAndReportsFailures) {
  std::string error;
  EXPECT_FALSE(vm::sys::SharedLibrary::Open("vm_sys_test_plugin.so", &error));
  EXPECT_NE(error.find("absolute"), std::string::npos);
  // Emptied so that the last check cannot pass on text left by the first failure.
  error.clear();
  EXPECT_FALSE(vm::sys::SharedLibrary::Open(vm::sys::ProgramFolder() / "missing.so", &error));
  EXPECT_FALSE(error.empty());
}

TEST(ModulePath, OfTheTestProgramItself) {
  // A static object lies in the program's own image, so its address leads to the executable. A
  // stack or heap address would belong to no module.
  static int marker;
  EXPECT_EQ(vm::sys::ModulePathOf(&marker), vm::sys::ExecutablePath());
}

}  // namespace
