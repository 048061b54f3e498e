// Seen from a program that does not link the library: the classes are registered in the
// registry store by the library's own entry point, found by ProgID and class identifier, and
// loaded from the library's path on first creation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "DispatchTestHelper.h"
#include "TestFiles.h"
#include "platform/com/ClassTable.h"
#include "platform/profile/Registry.h"
#include "platform/testing/HermeticFolders.h"

namespace vmkcfg {
namespace {

using test::Late;
using test::Str;
using vm::com::ComPtr;
using vm::profile::Hive;
using vm::profile::RegKey;

// The path is a macro that the build must define as a string. Registering, loading and comparing
// all go through it, so they concern the same library file.
const char* LibraryPath() { return VMKCFGCTL_LIBRARY; }

// One row of what the registry has to hold for a class. The flag programmable decides two things
// at once: whether the Programmable key exists and whether a TypeLib key does.
struct Published {
  const char* clsid;
  const char* name;  // ProgID without "VMKCfgCtl." and ".1"
  const char* threading;
  bool programmable;
};
// The threading text is compared exactly, case included, so "both" and "Apartment" have to match
// the stored ThreadingModel letter for letter.
const Published kClasses[] = {
    {"{76858E63-2F35-11D2-B21B-00008608948B}", "VeldINICtl", "both", false},
    {"{492C3673-2FF6-11D2-B21D-00008608948B}", "OptionMgr", "both", false},
    {"{78374186-30B8-11D2-B220-00008608948B}", "VMKOptionObj", "both", false},
    {"{C59A5104-2C74-4907-96DC-E1CE24ED3391}", "TVXConfig", "Apartment", true},
    {"{0303435F-3992-48A2-98E1-D26518784970}", "INISection", "Apartment", true},
    {"{7DE0132B-220E-4A08-B00C-D95869E588E3}", "CustomCOD", "Apartment", true},
    {"{73D6356C-F833-47DC-9D7F-A52F2F85DABF}", "TVXAxis", "Apartment", true},
};

// Each test starts with the classes registered and leaves them unregistered. TearDown also runs
// when the assertion in SetUp fails, so a partial registration is still taken back.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath())); }
  void TearDown() override { vm::com::RegisterServerLibrary(LibraryPath(), true); }
};

TEST_F(Registration, WritesTheClassKeys) {
  // Resolves links and relative parts. The registered server path goes through the same call
  // below, so two spellings of one file compare equal.
  const std::string path = std::filesystem::canonical(LibraryPath()).string();
  for (const Published& c : kClasses) {
    const std::string versioned = std::string("VMKCfgCtl.") + c.name + ".1";
    const std::string independent = std::string("VMKCfgCtl.") + c.name;
    const std::string description = std::string(c.name) + " Class";
    // Both ProgID forms carry the same description and lead to the same class identifier. The way
    // back differs: ProgID under the class key holds the versioned form, VersionIndependentProgID
    // the other.
    for (const std::string& progId : {versioned, independent}) {
      auto key = RegKey::Open(Hive::ClassesRoot, progId);
      ASSERT_TRUE(key) << progId;
      EXPECT_EQ(description, key->GetString("").value_or(""));
      EXPECT_EQ(c.clsid, RegKey::Open(Hive::ClassesRoot, progId + "\\CLSID")->GetString("").value_or(""));
    }
    const std::string clsidKey = std::string("CLSID\\") + c.clsid;
    auto key = RegKey::Open(Hive::ClassesRoot, clsidKey);
    ASSERT_TRUE(key) << clsidKey;
    EXPECT_EQ(description, key->GetString("").value_or(""));
    EXPECT_EQ(versioned, RegKey::Open(Hive::ClassesRoot, clsidKey + "\\ProgID")->GetString("").value_or(""));
    EXPECT_EQ(independent,
              RegKey::Open(Hive::ClassesRoot, clsidKey + "\\VersionIndependentProgID")->GetString("").value_or(""));
    auto server = RegKey::Open(Hive::ClassesRoot, clsidKey + "\\InprocServer32");
    ASSERT_TRUE(server);
    // The fallback "/" is a path that exists. An empty one would make canonical throw, while "/"
    // turns a missing value into an ordinary mismatch.
    EXPECT_EQ(path, std::filesystem::canonical(server->GetString("").value_or("/")).string());
    EXPECT_EQ(c.threading, server->GetString("ThreadingModel").value_or(""));
    EXPECT_EQ(c.programmable, RegKey::Exists(Hive::ClassesRoot, clsidKey + "\\Programmable")) << c.name;
    auto typeLib = RegKey::Open(Hive::ClassesRoot, clsidKey + "\\TypeLib");
    if (c.programmable) {
      ASSERT_TRUE(typeLib);
      EXPECT_EQ("{7EC9B14D-2ECA-11D2-B21B-00008608948B}", typeLib->GetString("").value_or(""));
    } else {
      EXPECT_FALSE(typeLib);
    }
  }
}

TEST_F(Registration, ClassesAreCreatedByProgIdAndClassIdentifier) {
  for (const Published& c : kClasses) {
    // Three texts must reach the same class, for example the braced identifier,
    // "VMKCfgCtl.TVXAxis" and "VMKCfgCtl.TVXAxis.1". The checks don't stop the test, so one run
    // reports each class that fails.
    for (const std::string& text :
         {std::string(c.clsid), std::string("VMKCfgCtl.") + c.name, std::string("VMKCfgCtl.") + c.name + ".1"}) {
      ComPtr<IDispatch> object;
      EXPECT_EQ(S_OK, vm::com::CreateInstance(text, &object)) << text;
      EXPECT_TRUE(object) << text;
    }
  }
}

TEST_F(Registration, ObjectsWorkThroughTheRegistry) {
  const auto dir = vm::testing::MakeTempFolder("reg");
  ComPtr<IDispatch> ini;
  ASSERT_EQ(S_OK, vm::com::CreateInstance("VMKCfgCtl.VeldINICtl", &ini));
  Late s(ini.Get());
  s.Call("SetLong", {"Axis0", "KP", LONG(12)});
  // The section comes from the INI object, and the string set on it must turn up when that INI
  // object is saved. This shows that the section is a view of the document and not a copy.
  vm::com::Variant section = s.Call("FindSection", {"Axis0"});
  ASSERT_EQ(VT_DISPATCH, section.vt);
  Late sec(section.pdispVal);
  sec.Call("SetString", {"Name", "X"});
  const std::string file = (dir / "out.cfg").string();
  EXPECT_EQ(1, s.Call("SaveINI", {file}).lVal);
  EXPECT_EQ("[Axis0]\r\nKP=12\r\nName=X\r\n\r\n", test::ReadBytes(file));

  ComPtr<IDispatch> cod;
  ASSERT_EQ(S_OK, vm::com::CreateInstance("VMKCfgCtl.CustomCOD", &cod));
  Late c(cod.Get());
  c.Call("AddMacroEntry", {"G", "G65", "O9001"});
  EXPECT_EQ(VARIANT_TRUE, c.Call("WriteFile", {(dir / "Custom.cod").string()}).boolVal);
  EXPECT_NE(std::string::npos, test::ReadBytes((dir / "Custom.cod").string()).find("\tG65 \"O9001\"\r\n"));

  ComPtr<IDispatch> option;
  ASSERT_EQ(S_OK, vm::com::CreateInstance("VMKCfgCtl.VMKOptionObj", &option));
  Late o(option.Get());
  EXPECT_EQ("", Str(o.Get("Name")));
  EXPECT_EQ(0, o.Get("Enabled").lVal);

  ComPtr<IDispatch> bare;
  ASSERT_EQ(S_OK, vm::com::CreateInstance("VMKCfgCtl.INISection", &bare));
  Late b(bare.Get());
  // An INISection created by itself is a valid object, but GetValue fails on it, unlike on the one
  // that FindSection returned above.
  b.Call("GetValue", {"x"});
  EXPECT_EQ(E_FAIL, b.hr);
}

TEST_F(Registration, TheLibraryMayBeUnloadedOnlyWithoutLiveObjects) {
  ComPtr<IDispatch> ini;
  ASSERT_EQ(S_OK, vm::com::CreateInstance("VMKCfgCtl.VeldINICtl", &ini));
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so a non-null result
  // proves that CreateInstance loaded it from this path. The handle counts as a reference, which
  // dlclose gives back at the end.
  void* handle = ::dlopen(LibraryPath(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, handle);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(nullptr, canUnload);
  EXPECT_EQ(S_FALSE, canUnload());
  // Drops the reference held here. The answer must then change from S_FALSE to S_OK.
  ini.Reset();
  EXPECT_EQ(S_OK, canUnload());
  ::dlclose(handle);
}

TEST(RegistrationAcrossProcesses, AnotherProcessRegistersAndThisOneCreates) {
  // Starts from an unregistered state, so that the creation below can succeed only through what
  // the child process writes.
  vm::com::RegisterServerLibrary(LibraryPath(), true);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves with _exit so that it neither runs the remaining tests nor flushes output
  // buffers copied from the parent. Its exit code carries the result.
  if (child == 0) _exit(vm::com::RegisterServerLibrary(LibraryPath()) == S_OK ? 0 : 1);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  ComPtr<IDispatch> ini;
  ASSERT_EQ(S_OK, vm::com::CreateInstance("VMKCfgCtl.VeldINICtl", &ini));
  Late s(ini.Get());
  s.Put("Section", "S");
  EXPECT_EQ("S", Str(s.Get("Section")));
  // The object is released before its classes are unregistered.
  ini.Reset();
  EXPECT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath(), true));
}

TEST(RegistrationRemoved, UnregisterRemovesTheClasses) {
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath(), true));
  for (const Published& c : kClasses) {
    EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, std::string("CLSID\\") + c.clsid)) << c.name;
    EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, std::string("VMKCfgCtl.") + c.name)) << c.name;
    ComPtr<IDispatch> object;
    // With the keys gone, creation by ProgID has to fail, even if the library was loaded earlier
    // in this process.
    EXPECT_NE(S_OK, vm::com::CreateInstance(std::string("VMKCfgCtl.") + c.name, &object));
  }
  EXPECT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath(), true));  // again: still S_OK
}

}  // namespace
}  // namespace vmkcfg
