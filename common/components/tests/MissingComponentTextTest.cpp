// What a program says when it could not create one of its components.
#include <gtest/gtest.h>

#include "common/components/Components.h"
#include "platform/sys/Folders.h"

namespace {

using vm::components::ComponentFailureText;

// The rows cover each way out of ComponentFailureText: empty text for success, the system's
// message for a code that has nothing to do with registration, and otherwise a text that depends
// on whether the file exists.
TEST(ComponentFailureText, NamesTheComponentAndWhatToDo) {
  const std::string command = (vm::sys::ProgramFolder() / "veld-register").string();
  const std::string folder = vm::sys::ProgramFolder().string();
  struct Case {
    const char* file;
    HRESULT hr;
    std::string expected;
  };
  // The first and third rows share one code and differ only in the file, so they show that the
  // folder decides between registering and reinstalling. libVMKCfgCtl.so must therefore lie in the
  // program folder when this runs, and libNotBuilt.so must not.
  const Case cases[] = {
      {"libVMKCfgCtl.so", REGDB_E_CLASSNOTREG,
       "The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) is not registered (0x80040154).\n"
       "Register the components with the command:\n" + command},
      {"libVMKCfgCtl.so", CO_E_DLLNOTFOUND,
       "The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) is not registered (0x800401F8).\n"
       "Register the components with the command:\n" + command},
      {"libNotBuilt.so", REGDB_E_CLASSNOTREG,
       "The component \"VMKCfgCtl.OptionMgr\" (libNotBuilt.so) is missing from the program folder \"" + folder +
           "\"; reinstall the programs."},
      {"libVMKCfgCtl.so", E_OUTOFMEMORY,
       "The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) could not be created: " +
           vm::com::ErrorMessage(E_OUTOFMEMORY) + " (0x8007000E)."},
      {"libVMKCfgCtl.so", S_OK, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComponentFailureText("VMKCfgCtl.OptionMgr", c.file, c.hr), c.expected) << c.file << " " << c.hr;
  }
}

}  // namespace
