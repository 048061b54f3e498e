// The registration command as the user runs it, against registry stores of the test's own: every
// component of the build is registered, again without change, and unregistered; a store that
// cannot be written, a component that fails and a component missing from the folder.
#include "FolderOfComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/com/ClassTable.h"
#include "platform/com/Unknown.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ScopedVariable.h"

namespace {

namespace fs = std::filesystem;
using vm::profile::Hive;
using vm::profile::RegKey;
using vm::testing::ScopedVariable;

// A class the command must register: its ProgID, the file that serves it and how.
struct Published {
  const char* progId;
  const char* file;
  // Subkey of the class that holds the server's path: InprocServer32 for a library, LocalServer32
  // for a program.
  const char* serverKey;
};
// One row for each class, not each file: libVornControls.so serves three, so a library that
// registered only its first class would be noticed.
const Published kPublished[] = {
    {"VMKCfgCtl.OptionMgr.1", "libVMKCfgCtl.so", "InprocServer32"},
    {"VornControls5563.VornController.1", "libVornControls.so", "InprocServer32"},
    {"VornControls5563.VornTerminalCtrl.1", "libVornControls.so", "InprocServer32"},
    {"VornControls5563.CommandPromptCtrl.1", "libVornControls.so", "InprocServer32"},
    {"VornCompiler.MTCompiler.13", "libVornCompiler.so", "InprocServer32"},
    {"Zelvane.Administration.1", "zelvane-admin", "LocalServer32"},
    {"VXLServer5500.VornServer.1", "VXLServer5500", "LocalServer32"},
    {"VELDMARK.Wrapper", "veldmark", "LocalServer32"},
};

// The two variables point the stores at temporary folders for the whole test. The command is a
// child process and inherits them, so it writes the same stores that the test reads through
// RegKey.
class RegisterCommand : public ::testing::Test {
 protected:
  // Fresh stores for each test.
  RegisterCommand()
      : machine_("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string()),
        user_("VELD_HKCU_DIR", vm::testing::MakeTempFolder("hkcu").string()) {}

  struct Outcome {
    // Stays -1 when the command gave no exit code, which no test expects, so a failed start cannot
    // pass for a result.
    int code = -1;
    std::string messages;
  };
  // Runs the command through the shell and returns its exit code with all it wrote to its error
  // output. Because of exec the command replaces the shell, so the code is the command's own.
  static Outcome Run(std::vector<std::string> args = {}) {
    const fs::path errors = vm::testing::MakeTempFolder("out") / "stderr";
    // The shell only sends the command's error output to a file.
    std::string line = "exec \"$0\"";
    // Arguments go in as positional parameters, so the shell doesn't split or expand their text.
    // For the single argument "--unregister" the line becomes exec "$0" "$1", followed by the
    // redirection.
    for (size_t i = 0; i < args.size(); ++i) line += " \"$" + std::to_string(i + 1) + "\"";
    line += " 2>\"" + errors.string() + "\"";
    // The shell takes the first word after the command line as $0, so the program must come before
    // the arguments.
    std::vector<std::string> shellArgs{"-c", line, VELD_REGISTER_PROGRAM};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    Outcome outcome;
    outcome.code = vm::sys::RunProcess("/bin/sh", shellArgs).value_or(-1);
    outcome.messages = vm::sys::ReadFileContent(errors).value_or("");
    return outcome;
  }

  static std::string Store(Hive hive) { return vm::sys::ReadFileContent(RegKey::StoreFile(hive)).value_or("<none>"); }

  // The file registered for the class of `progId`, or empty.
  static fs::path ServerOf(const Published& c) {
    // Follows the registry as a client would: the ProgID's CLSID key gives the class identifier,
    // and that class's server key gives the path. A break at either step yields an empty path.
    auto id = RegKey::Open(Hive::ClassesRoot, std::string(c.progId) + "\\CLSID");
    if (!id) return {};
    auto server = RegKey::Open(Hive::ClassesRoot, "CLSID\\" + id->GetString("").value_or("") + "\\" + c.serverKey);
    return server ? fs::path(server->GetString("").value_or("")) : fs::path();
  }

  ScopedVariable machine_;
  ScopedVariable user_;
};

TEST_F(RegisterCommand, RegistersEveryComponentOnceAndTakesThemAwayAgain) {
  // A class that belongs to no component; it must still be there after unregistering.
  ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{0F0F0F0F-0000-0000-0000-000000000001}")->SetString("", "other"));
  const fs::path folder = fs::path(VELD_REGISTER_PROGRAM).parent_path();

  Outcome first = Run();
  EXPECT_EQ(first.code, 0) << first.messages;
  EXPECT_EQ(first.messages, "");
  for (const Published& c : kPublished) {
    const fs::path server = ServerOf(c);
    ASSERT_FALSE(server.empty()) << c.progId;
    // Both sides are resolved first, since the same file may be reached through links or a
    // differently spelled path.
    EXPECT_EQ(fs::canonical(server), fs::canonical(folder / c.file)) << c.progId;
  }
  // The configuration library's option manager is created from what the command wrote.
  CLSID optionMgr{};
  // Uses the ProgID without a version, which the table above doesn't list, so this also checks
  // that the library registered that name.
  ASSERT_TRUE(vm::com::GuidFromString(
      RegKey::Open(Hive::ClassesRoot, "VMKCfgCtl.OptionMgr\\CLSID")->GetString("").value_or(""), &optionMgr));
  vm::com::ComPtr<IUnknown> manager;
  EXPECT_EQ(vm::com::CreateInstance(optionMgr, &manager, CLSCTX_INPROC_SERVER), S_OK);
  manager = nullptr;

  // Taken after the first run; the second must leave both files identical, not merely equivalent.
  const std::string machine = Store(Hive::ClassesRoot);
  const std::string user = Store(Hive::CurrentUser);
  Outcome again = Run();
  EXPECT_EQ(again.code, 0) << again.messages;
  EXPECT_EQ(Store(Hive::ClassesRoot), machine);
  EXPECT_EQ(Store(Hive::CurrentUser), user);

  Outcome removed = Run({"--unregister"});
  EXPECT_EQ(removed.code, 0) << removed.messages;
  for (const Published& c : kPublished) {
    EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, c.progId)) << c.progId;
    EXPECT_TRUE(ServerOf(c).empty()) << c.progId;
  }
  EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, "CLSID\\{0F0F0F0F-0000-0000-0000-000000000001}"));
  // The compiler's per-user class identifier goes with it.
  EXPECT_FALSE(RegKey::Exists(Hive::CurrentUser, "Software\\Zelvane\\Compiler"));
  // An unknown argument ends the command with its usage text before any store is touched.
  EXPECT_EQ(Run({"--everything"}).code, 2);
}

// A disk that fills up while the classes are written: the store is named, with the cause, in one
// sentence, and the stores are put back.
TEST_F(RegisterCommand, AStoreThatFillsUpIsNamed) {
  // On fresh folders this also covers a store that had no file: putting it back means removing the
  // file, and an empty one left behind would differ.
  const std::string machine = Store(Hive::ClassesRoot);
  const std::string user = Store(Hive::CurrentUser);
  Outcome outcome;
  {
    // Holds only while the command runs. The limit is low enough to stop the first library in the
    // component table, yet leaves room for the message, which is itself written to a file.
    vm::testing::FileSizeLimit full(2048);
    ASSERT_TRUE(full.Held());
    outcome = Run();
  }
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.messages, "Could not register libVMKCfgCtl.so: its classes could not be written into the registry store \"" +
                                  RegKey::StoreFile(Hive::ClassesRoot).string() +
                                  "\" (the disk may be full). The registry stores \"" +
                                  RegKey::StoreFile(Hive::ClassesRoot).string() + "\" and \"" +
                                  RegKey::StoreFile(Hive::CurrentUser).string() + "\" are as they were before.\n");
  EXPECT_EQ(Store(Hive::ClassesRoot), machine);
  EXPECT_EQ(Store(Hive::CurrentUser), user);
}

TEST_F(RegisterCommand, AStoreThatCannotBeWrittenIsNamedAndNothingIsRegistered) {
  const fs::path root = vm::testing::MakeTempFolder("bad");
  std::ofstream(root / "plain") << "a file\n";
  struct Case {
    const char* name;
    const char* variable;
    fs::path folder;
    const char* content;  // of its hive file; null: none
  };
  // Two stores hold content that isn't a registry. The third lies below a plain file, so its
  // folder cannot be created at all.
  const Case cases[] = {
      {"machine store of garbage", "VELD_HKLM_DIR", root / "m", "not a registry\n"},
      {"user store of garbage", "VELD_HKCU_DIR", root / "u", "\x01\x02\x03"},
      {"machine store below a file", "VELD_HKLM_DIR", root / "plain" / "registry", nullptr},
  };
  for (const Case& c : cases) {
    // Replaces one store and leaves the other as the fixture set it. In the user store's case the
    // machine store has already been accepted when the refusal comes, so it has to be put back
    // too.
    ScopedVariable store(c.variable, c.folder.string());
    const fs::path file = c.folder / "registry.hive";
    if (c.content != nullptr) {
      fs::create_directories(c.folder);
      std::ofstream(file, std::ios::binary) << c.content;
    }
    const std::string machine = Store(Hive::ClassesRoot);
    const std::string user = Store(Hive::CurrentUser);
    // The empty string stands for registering; it must not be passed on, as the command would
    // refuse it as an unknown argument with code 2.
    for (const char* mode : {"", "--unregister"}) {
      Outcome outcome = *mode ? Run({mode}) : Run();
      EXPECT_EQ(outcome.code, 1) << c.name << mode;
      EXPECT_NE(outcome.messages.find("\"" + file.string() + "\" cannot be written"), std::string::npos)
          << c.name << ": " << outcome.messages;
      // The unreadable content must survive as it was, not be replaced by an empty store.
      EXPECT_EQ(Store(Hive::ClassesRoot), machine) << c.name << mode;
      EXPECT_EQ(Store(Hive::CurrentUser), user) << c.name << mode;
    }
  }
}

TEST_F(RegisterCommand, AComponentThatFailsLeavesTheStoresAsTheyWere) {
  ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{0F0F0F0F-0000-0000-0000-000000000002}")->SetString("", "other"));
  // VXLServer5500 comes fifth in the component table, so three libraries and zelvane-admin have
  // changed the stores by the time it fails.
  ScopedVariable program("VELD_PROGRAM_DIR", FolderOfComponents({}, "VXLServer5500").string());
  const std::string machine = Store(Hive::ClassesRoot);
  const std::string user = Store(Hive::CurrentUser);
  Outcome outcome = Run();
  EXPECT_EQ(outcome.code, 1);
  // Code 3 comes from the script that FolderOfComponents puts in the server's place.
  EXPECT_NE(outcome.messages.find("Could not register VXLServer5500: it ended with exit code 3"), std::string::npos)
      << outcome.messages;
  EXPECT_NE(outcome.messages.find("are as they were before"), std::string::npos) << outcome.messages;
  // The libraries and the stand-in registered before it are gone again.
  EXPECT_EQ(Store(Hive::ClassesRoot), machine);
  EXPECT_EQ(Store(Hive::CurrentUser), user);
}

TEST_F(RegisterCommand, AComponentMissingFromTheFolderIsNamedAndTheOthersAreRegistered) {
  const fs::path folder = FolderOfComponents({"libVornCompiler.so"}, "");
  ScopedVariable program("VELD_PROGRAM_DIR", folder.string());
  Outcome outcome = Run();
  // A missing file is reported but is no failure, so the code stays 0 and the components after it
  // are still registered.
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.messages, "libVornCompiler.so is not in the program folder \"" + folder.string() + "\"; passed over.\n");
  for (const Published& c : kPublished) {
    // Compares two truth values: the server must be absent for the compiler's class and present
    // for the other seven.
    EXPECT_EQ(ServerOf(c).empty(), std::string(c.file) == "libVornCompiler.so") << c.progId;
  }
}

}  // namespace
