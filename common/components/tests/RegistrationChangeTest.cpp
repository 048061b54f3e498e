// Each component's registration, and its unregistration, is one change of the registry store, as
// the user meets it through the registration command and the components' own entry points: another
// process reading the store meanwhile sees a component's classes all or not at all, components
// registered by several processes at once are all kept, and a change the store cannot take whole
// (the disk fills up half-way) fails and leaves the store as it was.
#include "FolderOfComponents.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/components/Components.h"
#include "platform/com/ClassTable.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ScopedVariable.h"

namespace {

namespace fs = std::filesystem;
using vm::components::Component;
using vm::components::ComponentKind;
using vm::profile::Hive;
using vm::profile::RegKey;
using vm::testing::ScopedVariable;

const fs::path kBuild = fs::path(VELD_REGISTER_PROGRAM).parent_path();

std::string Store() { return vm::sys::ReadFileContent(RegKey::StoreFile(Hive::ClassesRoot)).value_or("<none>"); }

// The keys below each of `roots` with their values, one line each, in name order.
std::string Keys(const std::set<std::string>& roots) {
  std::string text;
  std::vector<std::string> pending(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    const auto key = RegKey::Open(Hive::ClassesRoot, path);
    if (!key) continue;
    text += path + "\n";
    for (const auto& value : key->Values()) {
      text += "  " + value.name + " " + std::to_string(static_cast<unsigned>(value.type)) + " " + value.data + "\n";
    }
    const auto subKeys = key->SubKeys();
    for (auto it = subKeys.rbegin(); it != subKeys.rend(); ++it) pending.push_back(path + "\\" + *it);
  }
  return text;
}

// The keys each component's registration wrote into the store, by the component's file: its
// classes, their ProgIDs and their application entries.
std::map<std::string, std::set<std::string>> ComponentKeys() {
  std::map<std::string, std::set<std::string>> keys;
  const auto classes = RegKey::Open(Hive::ClassesRoot, "CLSID");
  if (!classes) return keys;
  for (const std::string& id : classes->SubKeys()) {
    const std::string path = "CLSID\\" + id;
    std::optional<std::string> server;
    for (const char* kind : {"InprocServer32", "LocalServer32"}) {
      if (auto key = RegKey::Open(Hive::ClassesRoot, path + "\\" + kind)) server = key->GetString("");
    }
    if (!server) continue;
    std::set<std::string>& roots = keys[fs::path(*server).filename().string()];
    roots.insert(path);
    for (const char* name : {"ProgID", "VersionIndependentProgID"}) {
      if (auto key = RegKey::Open(Hive::ClassesRoot, path + "\\" + name)) roots.insert(key->GetString("").value_or(""));
    }
    const auto appId = RegKey::Open(Hive::ClassesRoot, path)->GetString("AppID");
    if (!appId) continue;
    roots.insert("AppID\\" + *appId);
    for (const std::string& name : RegKey::Open(Hive::ClassesRoot, "AppID")->SubKeys()) {
      if (RegKey::Open(Hive::ClassesRoot, "AppID\\" + name)->GetString("AppID") == appId) roots.insert("AppID\\" + name);
    }
  }
  return keys;
}

class RegistrationChange : public ::testing::Test {
 protected:
  RegistrationChange()
      : machine_("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string()),
        user_("VELD_HKCU_DIR", vm::testing::MakeTempFolder("hkcu").string()) {}

  ScopedVariable machine_;
  ScopedVariable user_;
};

// Runs the registration command with `args`, reading the store all the while: each state the
// store went through, in order.
std::vector<std::string> StatesWhileRegistering(const std::vector<std::string>& args) {
  auto command = vm::sys::Process::Start(VELD_REGISTER_PROGRAM, args);
  EXPECT_TRUE(command);
  if (!command) return {};
  std::vector<std::string> seen;
  for (bool ended = false; !ended;) {
    ended = command->TryWait().has_value();
    std::string text = Store();
    if (seen.empty() || text != seen.back()) seen.push_back(std::move(text));
    std::this_thread::yield();
  }
  EXPECT_EQ(command->Wait(), 0);
  return seen;
}

TEST_F(RegistrationChange, AReaderSeesEachComponentWhollyOrNotAtAll) {
  const std::vector<std::string> registering = StatesWhileRegistering({});
  const auto components = ComponentKeys();
  ASSERT_EQ(components.size(), vm::components::BuildComponents().size());
  std::map<std::string, std::string> whole;
  for (const auto& [file, roots] : components) whole[file] = Keys(roots);
  const std::vector<std::string> unregistering = StatesWhileRegistering({"--unregister"});
  for (const auto* seen : {&registering, &unregistering}) {
    const char* change = seen == &registering ? "registering" : "unregistering";
    std::set<std::string> partial;  // named once each
    for (size_t n = 0; n < seen->size(); ++n) {
      const fs::path folder = vm::testing::MakeTempFolder("seen");
      if ((*seen)[n] != "<none>") ASSERT_TRUE(vm::sys::ReplaceFileContent(folder / "registry.hive", (*seen)[n]));
      ScopedVariable machine("VELD_HKLM_DIR", folder.string());
      for (const auto& [file, roots] : components) {
        const std::string keys = Keys(roots);
        if (keys.empty() || keys == whole[file] || !partial.insert(file).second) continue;
        ADD_FAILURE() << file << " in part in the store as read " << n + 1 << " of " << seen->size() << " while "
                      << change << ":\n" << keys;
      }
    }
  }
  EXPECT_TRUE(ComponentKeys().empty());
}

// Registers, or unregisters, the component of the build folder: a library through its entry point
// in this process, a server through its program; true when it succeeded.
bool Register(const Component& component, bool unregister = false) {
  const fs::path path = kBuild / component.file;
  if (component.kind == ComponentKind::Library)
    return vm::com::RegisterServerLibrary(path.string(), unregister) == S_OK;
  return vm::sys::RunProcess(path, {unregister ? component.unregisterSwitch : component.registerSwitch}) == 0;
}

TEST_F(RegistrationChange, AComponentTheStoreCannotTakeWholeLeavesItAsItWas) {
  for (const Component& component : vm::components::BuildComponents()) {
    std::string whole;
    {
      ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
      ASSERT_TRUE(Register(component)) << component.file;
      whole = Store();
    }
    // Another component's registration is there before.
    ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{0F0F0F0F-0000-0000-0000-000000000003}")->SetString("", "other"));
    const std::string before = Store();
    bool registered = true;
    {
      vm::testing::FileSizeLimit full(before.size() + whole.size() / 2);
      ASSERT_TRUE(full.Held());
      registered = Register(component);
    }
    EXPECT_FALSE(registered) << component.file;
    EXPECT_EQ(Store(), before) << component.file;
  }
}

TEST_F(RegistrationChange, AComponentTheStoreCannotLetGoLeavesItAsItWas) {
  for (const Component& component : vm::components::BuildComponents()) {
    ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
    // Another component's registration stays.
    ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{0F0F0F0F-0000-0000-0000-000000000003}")->SetString("", "other"));
    const std::string without = Store();
    ASSERT_TRUE(Register(component)) << component.file;
    const std::string with = Store();
    bool unregistered = true;
    {
      // Too full for even the store without it.
      vm::testing::FileSizeLimit full(without.size() - 1);
      ASSERT_TRUE(full.Held());
      unregistered = Register(component, true);
    }
    EXPECT_FALSE(unregistered) << component.file;
    EXPECT_EQ(Store(), with) << component.file;
    EXPECT_TRUE(Register(component, true)) << component.file;
    EXPECT_TRUE(ComponentKeys().empty()) << component.file;
  }
}

TEST_F(RegistrationChange, ComponentsRegisteredAtOnceAreAllKept) {
  // The command registers the libraries while each server registers itself.
  const fs::path libraries = FolderOfComponents({"zelvane-admin", "VXLServer5500", "veldmark"}, "");
  auto registerAll = [&](bool atOnce) {
    std::vector<vm::sys::Process> running;
    auto start = [&](const fs::path& program, const std::vector<std::string>& args) {
      auto process = vm::sys::Process::Start(program, args);
      ASSERT_TRUE(process) << program;
      running.push_back(std::move(*process));
      if (!atOnce) EXPECT_EQ(running.back().Wait(), 0) << program;
    };
    {
      ScopedVariable folder("VELD_PROGRAM_DIR", libraries.string());
      start(VELD_REGISTER_PROGRAM, {});
    }
    for (const Component& component : vm::components::BuildComponents()) {
      if (component.kind == ComponentKind::Server) start(kBuild / component.file, {component.registerSwitch});
    }
    if (atOnce)
      for (auto& process : running) EXPECT_EQ(process.Wait(), 0);
  };
  registerAll(false);
  const std::string oneAfterAnother = Store();
  for (int round = 0; round < 3; ++round) {
    ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
    registerAll(true);
    EXPECT_EQ(Store(), oneAfterAnother) << "round " << round;
  }
}

}  // namespace
