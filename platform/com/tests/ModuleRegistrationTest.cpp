// A module's registration is one change of the registry store: it writes what registering its
// classes one after the other writes, and when the store cannot take all of it (the disk fills up
// half-way), the store keeps none of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/InprocModule.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ScopedVariable.h"

namespace {

using vm::com::ClassRegistration;
using vm::com::InprocClass;
using vm::com::InprocModule;
using vm::profile::Hive;
using vm::profile::RegKey;

InprocClass Class(const CLSID& clsid, const char* progId, const char* independent, bool programmable,
                  const char* typeLib = "", bool registered = true) {
  InprocClass c;
  c.registration.clsid = clsid;
  c.registration.progId = progId;
  c.registration.versionIndependentProgId = independent;
  c.registration.description = std::string(progId) + " Class";
  c.registration.threadingModel = programmable ? "Apartment" : "both";
  c.registration.typeLib = typeLib;
  c.registration.programmable = programmable;
  c.registerInRegistry = registered;
  return c;
}

const char* kTypeLib = "{7A2B9C4D-1E3F-4A5B-8C6D-9E0F1A2B3C4D}";

struct Case {
  const char* name;
  std::vector<InprocClass> classes;
  // What the store holds before (the same both ways).
  void (*seed)();
};

void Nothing() {}

// An older registration of the same classes: another library, keys and values it no longer has.
void OlderRegistration() {
  auto server = RegKey::Create(Hive::ClassesRoot, "CLSID\\{5B0C1D2E-3F40-4152-8364-758697A8B9C1}\\InprocServer32");
  ASSERT_TRUE(server && server->SetString("", "/old/library.so") && server->SetString("Old", "1"));
  ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{5B0C1D2E-3F40-4152-8364-758697A8B9C1}\\Retired"));
  auto progId = RegKey::Create(Hive::ClassesRoot, "Test.Panel.1\\Retired");
  ASSERT_TRUE(progId && progId->SetString("", "gone"));
  // Another library's class, left alone.
  ASSERT_TRUE(RegKey::Create(Hive::ClassesRoot, "CLSID\\{0F0F0F0F-0000-0000-0000-000000000001}")->SetString("", "other"));
}

const Case kCases[] = {
    {"one class with every entry",
     {Class(vm::com::MakeGuid("{5B0C1D2E-3F40-4152-8364-758697A8B9C0}"), "Test.Gauge.1", "Test.Gauge", true, kTypeLib)},
     Nothing},
    {"classes without ProgIDs, type library or registration",
     {Class(vm::com::MakeGuid("{5B0C1D2E-3F40-4152-8364-758697A8B9C1}"), "Test.Panel.1", "Test.Panel", false),
      Class(vm::com::MakeGuid("{5B0C1D2E-3F40-4152-8364-758697A8B9C2}"), "", "", true, kTypeLib),
      Class(vm::com::MakeGuid("{5B0C1D2E-3F40-4152-8364-758697A8B9C3}"), "Test.Hidden.1", "Test.Hidden", true, kTypeLib, false),
      Class(vm::com::MakeGuid("{5B0C1D2E-3F40-4152-8364-758697A8B9C4}"), "Test.Page.1", "", false)},
     Nothing},
    {"over an older registration",
     {Class(vm::com::MakeGuid("{5B0C1D2E-3F40-4152-8364-758697A8B9C1}"), "Test.Panel.1", "Test.Panel", true, kTypeLib),
      Class(vm::com::MakeGuid("{5B0C1D2E-3F40-4152-8364-758697A8B9C5}"), "Test.Dial.1", "Test.Dial", false)},
     OlderRegistration},
};

std::string Store() { return vm::sys::ReadFileContent(RegKey::StoreFile(Hive::ClassesRoot)).value_or("<none>"); }

// The store's text after `seed` and the classes registered one after the other, each change
// written at once.
std::string OneClassAtATime(const Case& c, const std::string& path) {
  vm::testing::ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
  c.seed();
  for (const InprocClass& entry : c.classes) {
    if (entry.registerInRegistry) EXPECT_EQ(vm::com::RegisterInprocClass(entry.registration, path), S_OK) << c.name;
  }
  return Store();
}

TEST(ModuleRegistration, WritesWhatRegisteringItsClassesOneAtATimeWrites) {
  for (const Case& c : kCases) {
    InprocModule module(c.classes, reinterpret_cast<const void*>(&Store));
    const std::string expected = OneClassAtATime(c, module.LibraryPath());
    vm::testing::ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
    c.seed();
    ASSERT_EQ(module.RegisterServer(), S_OK) << c.name;
    EXPECT_EQ(Store(), expected) << c.name;
    EXPECT_NE(Store().find(module.LibraryPath()), std::string::npos) << c.name;
  }
}

TEST(ModuleRegistration, AStoreThatFillsUpHalfWayKeepsNoneOfIt) {
  for (const Case& c : kCases) {
    InprocModule module(c.classes, reinterpret_cast<const void*>(&Store));
    const std::string whole = OneClassAtATime(c, module.LibraryPath());
    vm::testing::ScopedVariable machine("VELD_HKLM_DIR", vm::testing::MakeTempFolder("hklm").string());
    c.seed();
    const std::string before = Store();
    const size_t start = before == "<none>" ? 0 : before.size();
    ASSERT_GT(whole.size(), start) << c.name;
    HRESULT hr = S_OK;
    {
      vm::testing::FileSizeLimit full(start + (whole.size() - start) / 2);
      ASSERT_TRUE(full.Held());
      hr = module.RegisterServer();
    }
    EXPECT_EQ(hr, SELFREG_E_CLASS) << c.name;
    EXPECT_EQ(Store(), before) << c.name;
    // Once there is room, the whole registration is written.
    EXPECT_EQ(module.RegisterServer(), S_OK) << c.name;
    EXPECT_EQ(Store(), whole) << c.name;
  }
}

}  // namespace
