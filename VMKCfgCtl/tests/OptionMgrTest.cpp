// The option manager over small machine folders: loading, search order, ordering, the check
// and saving of the selection, and rebuilds by two script runs.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DispatchTestHelper.h"
#include "TestFiles.h"
#include "VMKCfgCtl/LibraryMessage.h"
#include "VMKCfgCtl/OptionMgr.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace vmkcfg {
namespace {

namespace fs = std::filesystem;
using test::Late;
using test::ReadBytes;
using test::Str;
using test::WriteBytes;
using vm::com::ComPtr;
using vm::com::Variant;

// The presenter is a plain function pointer that receives just the text, so the vector to fill has
// to be reached through this global. It is null while no ShownMessages is alive, and messages are
// then dropped.
std::vector<std::string>* g_mgrShown = nullptr;
void RecordMgrMessage(const char* text) {
  if (g_mgrShown) g_mgrShown->push_back(text);
}

// Messages the library shows during one test.
struct ShownMessages {
  std::vector<std::string> texts;
  VMKCfgCtlMessagePresenter previous;
  // Installing the recorder returns the presenter that was set before, and the destructor puts it
  // back. Keep one ShownMessages alive at a time: the destructor sets the global to null, not to
  // the vector of an outer object.
  ShownMessages() : previous(VMKCfgCtlSetMessagePresenter(&RecordMgrMessage)) { g_mgrShown = &texts; }
  ~ShownMessages() {
    VMKCfgCtlSetMessagePresenter(previous);
    g_mgrShown = nullptr;
  }
};

// An option file with an [Info] section, dependencies and an install script (lines without
// their leading ';').
std::string OptionFile(const std::string& info, const std::string& dependencies = {},
                       const std::vector<std::string>& install = {}, const std::vector<std::string>& final = {}) {
  // Script lines get a leading ';' because the INI reader keeps comment lines whole, even those
  // that contain '='. The "Info" text needs no final line end, as one is added here; an extra one
  // gives a blank line, which the reader drops.
  std::string text = "[Info]\r\n" + info + "\r\n";
  if (!dependencies.empty()) text += "[Dependencies]\r\n" + dependencies + "\r\n";
  if (!install.empty()) {
    text += "[Install]\r\n";
    for (const auto& line : install) text += ";" + line + "\r\n";
  }
  if (!final.empty()) {
    text += "[Final]\r\n";
    for (const auto& line : final) text += ";" + line + "\r\n";
  }
  return text;
}

// A machine folder (the base configuration's) and a separate program folder.
struct Machine {
  // Members are initialized in the order they are declared, so root must stay ahead of dir and
  // exe, and obj ahead of mgr.
  fs::path root = vm::testing::MakeTempFolder("optmgr");
  fs::path dir = root / "machine";
  fs::path exe = root / "exe";
  ComPtr<COptMgr> obj = vm::com::MakeObject<COptMgr>();
  // Tests reach the same manager in two ways: mgr calls members by name, as a script would, while
  // Engine() gives direct access to the C++ state behind it.
  Late mgr{static_cast<IOptionMgr*>(obj.Get())};

  Machine() {
    fs::create_directories(dir);
    fs::create_directories(exe);
  }
  std::string Base() const { return (dir / "Mill.bmc").string(); }
  // Creates the parent folders first, so that a test can write into "Options" without preparing
  // it.
  void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    WriteBytes(p.string(), text);
  }
  // Answers the manager's own result, where 1 means loaded and 0 means the base configuration
  // could not be read. ProcessOptions counts differently: there 0 is success and 123 failure.
  LONG Load(bool all = false) { return mgr.Call(all ? "LoadAllOptions" : "LoadOptions", {exe.string(), Base()}).lVal; }
  COptionMgr& Engine() { return obj->Engine(); }
  std::vector<std::string> OrderedNames() {
    std::vector<std::string> names;
    for (CVMKOptionObj* o : Engine().OrderOptions()) names.push_back(o->Option().m_strName);
    return names;
  }
};

TEST(OptionMgr, VersionIsReadWithAutomaticBase) {
  struct Case {
    const char* options;
    LONG version;
  };
  // 0x102 is 258, and so is 0402, read as octal: 4 * 64 + 2. A missing Version and an explicit 0
  // both fall back to 256.
  for (const Case& c : {Case{"Version=0x102\r\n", 258}, Case{"", 256}, Case{"Version=0\r\n", 256},
                        Case{"Version=0402\r\n", 258}, Case{"Version=513\r\n", 513}}) {
    Machine m;
    m.Write(m.Base(), std::string("[Options]\r\n") + c.options);
    EXPECT_EQ(1, m.Load());
    EXPECT_EQ(c.version, m.mgr.Get("Version").lVal) << c.options;
  }
  Machine m;
  EXPECT_EQ(0, m.Load());  // no base configuration
  EXPECT_EQ(0, m.Load(true));
}

TEST(OptionMgr, ListedOptionsNeedTheirFileAndSettingsAreNoOptions) {
  Machine m;
  m.Write(m.Base(),
          "[Options]\r\nVersion=0x102\r\nRebuild=1\r\n;Old=1\r\nX=1\r\nY=0\r\nGone=1\r\n");
  // Version and Rebuild get option files as well, so their absence from the list comes from their
  // names and not from a missing file. Gone gets none and is left out for that reason, which
  // leaves X and Y.
  for (const char* name : {"X", "Y", "Version", "Rebuild"}) m.Write(m.dir / (std::string(name) + ".mop"), OptionFile(""));
  ASSERT_EQ(1, m.Load());
  ASSERT_EQ(2, m.mgr.Get("OptionCount").iVal);
  Variant x = m.mgr.Get("Option", {SHORT(0)});
  ASSERT_EQ(VT_UNKNOWN, x.vt);
  ComPtr<IDispatch> xd;
  ASSERT_EQ(S_OK, x.punkVal->QueryInterface(IDispatch::kIid, xd.ReleaseAndGetVoidAddress()));
  Late xo(xd.Get());
  EXPECT_EQ("X", Str(xo.Get("Name")));
  EXPECT_EQ(1, xo.Get("Installed").lVal);
  EXPECT_EQ(1, xo.Get("Enabled").lVal);
  CVMKOptionObj* y = m.Engine().FindOption("y");
  ASSERT_NE(nullptr, y);
  EXPECT_EQ(1, y->Option().m_bInstalled);
  EXPECT_EQ(0, y->Option().m_bEnabled);
  // With two options the valid indexes are 0 and 1. Both the first one past the end and a negative
  // one must be refused.
  m.mgr.Get("Option", {SHORT(2)});
  EXPECT_EQ(E_INVALIDARG, m.mgr.hr);
  m.mgr.Get("Option", {SHORT(-1)});
  EXPECT_EQ(E_INVALIDARG, m.mgr.hr);
  m.mgr.Call("FindOption", {"Gone"});
  EXPECT_EQ(S_OK, m.mgr.hr);  // S_FALSE reaches a late-bound caller as success with nothing
  // Starts as a non-null dummy so that the check below proves FindOption itself clears the result
  // when it finds nothing.
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(S_FALSE, m.obj->FindOption(vm::com::Bstr("Gone").Get(), &none));
  EXPECT_EQ(nullptr, none);
}

TEST(OptionMgr, OptionFilesAreFoundInTheFixedFolderOrder) {
  Machine m;
  m.Write(m.Base(), "[Options]\r\nA=1\r\n");
  EXPECT_EQ(1, m.Load());
  // Nothing exists: the program folder's candidate.
  EXPECT_EQ((m.exe / "A.mop").string(), Str(m.mgr.Call("LocateOptionFile", {"A.mop"})));
  m.Write(m.exe / "A.mop", "");
  m.Write(m.exe / "Options" / "A.mop", "");
  m.Write(m.dir / "Options" / "A.mop", "");
  m.Write(m.dir / "A.mop", "");
  // Folders found at load time count; load again after creating them.
  for (const fs::path& expected : {m.dir / "A.mop", m.dir / "Options" / "A.mop", m.exe / "Options" / "A.mop",
                                   m.exe / "A.mop"}) {
    // Each round deletes the file that won, so the next folder in the order has to win in the
    // following round. A new manager is needed each time because the folders are looked up at load
    // time; its own dir and exe are redirected to those of m.
    Machine again;
    again.dir = m.dir;
    again.exe = m.exe;
    ASSERT_EQ(1, again.Load());
    // The request is spelled "a.MOP" although the file is A.mop, so the lookup must ignore case
    // and answer the name as it is on disk.
    EXPECT_EQ(expected.string(), Str(again.mgr.Call("LocateOptionFile", {"a.MOP"})));
    EXPECT_EQ(expected.string(), again.Engine().m_options.at(0)->Option().m_strOptionFile);
    fs::remove(expected);
  }
}

TEST(OptionMgr, LoadAllOptionsAddsUninstalledOptionsAndFindsThePlatform) {
  Machine m;
  m.Write(m.Base(), "[Options]\r\nProbe=1\r\nMillX=0\r\n");
  m.Write(m.dir / "Probe.mop", OptionFile("Platform=MillX\r\nGroup=Probe\r\nInternalName=PROBE"));
  m.Write(m.dir / "MillX.mop", OptionFile("Group=Platform"));
  // This file also belongs to the Platform group, but the base configuration does not list it. It
  // is loaded as not installed and therefore does not compete with MillX for the current platform.
  m.Write(m.exe / "Options" / "MILLXL.MOP", OptionFile("Group=Platform"));
  m.Write(m.exe / "Options" / "probe.mop", OptionFile("Group=Other"));  // already listed
  m.Write(m.exe / "Encoder.mop", OptionFile("Platform=MillX\r\nGroup=Encoder"));
  // A folder whose name ends in .mop must not be taken for an option.
  fs::create_directories(m.exe / "Folder.mop");
  ASSERT_EQ(1, m.Load(true));
  // '+' marks installed and '-' not installed. The options of the base configuration come first in
  // their listed order, followed by those found by searching the folders.
  std::vector<std::string> names;
  for (const auto& o : m.Engine().m_options) names.push_back(o->Option().m_strName + (o->Option().m_bInstalled ? "+" : "-"));
  EXPECT_EQ((std::vector<std::string>{"Probe+", "MillX+", "MILLXL-", "Encoder-"}), names);
  // MillX is listed with 0, so it is installed but disabled; that is enough to make it the
  // platform.
  EXPECT_EQ("MillX", Str(m.mgr.Get("Platform")));
  EXPECT_EQ(VARIANT_TRUE, m.mgr.Call("isOptionEnabled", {"probe"}).boolVal);
  EXPECT_EQ(VARIANT_FALSE, m.mgr.Call("isOptionEnabled", {"Probe2"}).boolVal);
  m.mgr.Call("LoadUninstalledOptions");  // everything is listed already
  EXPECT_EQ(S_OK, m.mgr.hr);
  EXPECT_EQ(4, m.mgr.Get("OptionCount").iVal);

  // Platform check of an option object, and of something that is not one.
  IUnknown* probe = m.Engine().FindOption("Probe")->GetUnknown();
  EXPECT_EQ(VARIANT_TRUE, m.mgr.Call("IsOptionValidForPlatform", {Variant(probe)}).boolVal);
  ComPtr<IDispatch> ini;
  ASSERT_EQ(S_OK, m.obj->get_ConfigINI(ini.ReleaseAndGetAddressOf()));
  // Starts as true so that the false expected below can only come from the refused call.
  VARIANT_BOOL valid = VARIANT_TRUE;
  EXPECT_EQ(E_INVALIDARG, m.obj->IsOptionValidForPlatform(ini.Get(), &valid));
  EXPECT_EQ(VARIANT_FALSE, valid);

  // A new platform: only that option stays installed, and it is enabled.
  m.mgr.Put("Platform", Variant("millxl"));
  names.clear();
  for (const auto& o : m.Engine().m_options)
    names.push_back(o->Option().m_strName + (o->Option().m_bInstalled ? "+" : "-") + (o->Option().m_bEnabled ? "1" : "0"));
  // The second mark is the enabled flag. Probe loses its installed state but keeps its 1, so
  // switching the platform does not clear the enabled flags of the options it removes.
  EXPECT_EQ((std::vector<std::string>{"Probe-1", "MillX-0", "MILLXL+1", "Encoder-0"}), names);
  // Probe names MillX as its platform, which no longer matches once MILLXL is the current one.
  EXPECT_EQ(VARIANT_FALSE, m.mgr.Call("IsOptionValidForPlatform", {Variant(probe)}).boolVal);

  // The configuration INI object works on the manager's document, and keeps the manager.
  Late li(ini.Get());
  EXPECT_EQ("1", Str(li.Call("GetValue", {"Options", "Probe"})));
  m.obj.Reset();
  li.Call("AddValue", {"Options", "k", "v"});
  EXPECT_EQ("1", Str(li.Call("GetValue", {"Options", "Probe"})));
}

TEST(OptionMgr, LoadOrderAndLoadAfterDecideTheRunOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> options;  // name, [Info]/[Dependencies] text
    std::vector<std::string> expected;
  };
  // The texts use '|' between entries, which the loop below splits up. In "load after", sorting by
  // LoadOrder gives Y, X, Z (40, 60, 70); X then has to follow Z, which gives Y, Z, X. The last
  // two cases have no order that satisfies every name, and they pin down that sorting still ends,
  // and with which result.
  const std::vector<Case> cases = {
      {"load order", {{"X", "LoadOrder=60"}, {"Y", "LoadOrder=40"}}, {"Y", "X"}},
      {"equal order keeps list order", {{"B", "LoadOrder=5"}, {"A", "LoadOrder=5"}, {"C", ""}}, {"B", "A", "C"}},
      {"load after",
       {{"X", "LoadOrder=60|LoadAfter=Z"}, {"Y", "LoadOrder=40"}, {"Z", "LoadOrder=70"}},
       {"Y", "Z", "X"}},
      {"chain moves in one pass",
       {{"A", "LoadOrder=1|LoadAfter=B"}, {"B", "LoadOrder=2|LoadAfter=C"}, {"C", "LoadOrder=3"}},
       {"C", "B", "A"}},
      {"name not running", {{"A", "LoadAfter=Nobody,B"}, {"B", ""}}, {"B", "A"}},
      {"self ends after the pass", {{"A", "LoadOrder=1|LoadAfter=A,B"}, {"B", "LoadOrder=2"}}, {"A", "B"}},
      {"cycle ends at the pass limit", {{"A", "LoadOrder=1|LoadAfter=B"}, {"B", "LoadOrder=2|LoadAfter=A"}}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    Machine m;
    std::string options = "[Options]\r\n";
    for (const auto& [name, text] : c.options) {
      options += name + "=1\r\n";
      std::string info, deps;
      std::string rest = text;
      while (!rest.empty()) {
        // For "LoadOrder=60|LoadAfter=Z" the first round takes "LoadOrder=60" for [Info] and
        // leaves "LoadAfter=Z", which goes to [Dependencies] in the second. Without a bar, find
        // answers npos, substr takes the whole rest, and the loop ends.
        const size_t bar = rest.find('|');
        const std::string item = rest.substr(0, bar);
        (item.rfind("LoadAfter", 0) == 0 ? deps : info) += item + "\r\n";
        rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
      }
      m.Write(m.dir / (name + ".mop"), OptionFile(info, deps));
    }
    m.Write(m.Base(), options);
    ASSERT_EQ(1, m.Load()) << c.name;
    EXPECT_EQ(c.expected, m.OrderedNames()) << c.name;
  }
}

// A required group is reported when some option for the current platform could fill it but none is
// both installed and enabled. Probe is installed but disabled, and Enc is not installed, so both
// are named. Laser is offered by Head alone, which is for Lathe, so it is passed over.
TEST(OptionMgr, ValidationNamesEachMissingRequiredGroup) {
  Machine m;
  m.Write(m.Base(), "[Options]\r\nMill=1\r\nProbe=0\r\nHead=1\r\n");
  m.Write(m.dir / "Mill.mop", OptionFile("Group=Platform\r\nPlatform=Mill", "RequiredGroups=Probe,Encoder,Laser"));
  m.Write(m.dir / "Probe.mop", OptionFile("Group=probe\r\nPlatform=MILL"));
  m.Write(m.dir / "Head.mop", OptionFile("Platform=Lathe\r\nGroup=Laser"));  // other platform: not offered
  m.Write(m.exe / "Enc.mop", OptionFile("Group=Encoder\r\nPlatform=Mill"));
  ASSERT_EQ(1, m.Load(true));
  BSTR errors = nullptr;
  VARIANT_BOOL valid = VARIANT_TRUE;
  ASSERT_EQ(S_OK, m.obj->ValidateOptionSelection(&errors, &valid));
  EXPECT_EQ("You must install and enable a 'Probe' Option.\nYou must install and enable an 'Encoder' Option.",
            std::string(vm::com::BstrView(errors)));
  EXPECT_EQ(VARIANT_FALSE, valid);
  // The error text belongs to the caller, who has to free it.
  SysFreeString(errors);

  // Validation reads the flags as they stand in memory, so changing them here takes effect without
  // a reload.
  m.Engine().FindOption("Probe")->Option().m_bEnabled = 1;
  m.Engine().FindOption("Enc")->Option().m_bInstalled = 1;
  m.Engine().FindOption("Enc")->Option().m_bEnabled = 1;
  // As a script calls it: both results by reference.
  Variant text, ok;
  // Both arguments hold only the addresses of text and ok, which therefore have to outlive the
  // call. The text comes first and the verdict second, as in the direct call above.
  Variant refs[2];
  refs[0].vt = VT_BYREF | VT_VARIANT;
  refs[0].pvarVal = &text;
  refs[1].vt = VT_BYREF | VT_VARIANT;
  refs[1].pvarVal = &ok;
  m.mgr.Call("ValidateOptionSelection", {refs[0], refs[1]});
  EXPECT_EQ(S_OK, m.mgr.hr) << m.mgr.error.description;
  EXPECT_EQ("", Str(text));
  EXPECT_EQ(VARIANT_TRUE, ok.boolVal);
}

TEST(OptionMgr, LongGroupNamesAreReportedWhole) {
  Machine m;
  // The name has 301 characters, so a fixed buffer of 256 would cut it. Its leading 'O' also
  // selects "an" in the message.
  const std::string group = "O" + std::string(300, 'g');
  m.Write(m.Base(), "[Options]\r\nR=1\r\nP=0\r\n");
  m.Write(m.dir / "R.mop", OptionFile("", "RequiredGroups=" + group));
  m.Write(m.dir / "P.mop", OptionFile("Group=" + group));
  ASSERT_EQ(1, m.Load(true));
  EXPECT_EQ("You must install and enable an '" + group + "' Option.", m.Engine().Validate());
}

TEST(OptionMgr, PublishedDispatchIdentifiers) {
  // The numbers are written out because a client may have bound to them instead of to the names,
  // so renumbering a member would break it. The table has no row for 8.
  const std::vector<std::pair<const char*, DISPID>> rows = {
      {"LoadOptions", 1},      {"ProcessOptions", 2}, {"LoadAllOptions", 3},          {"OptionCount", 4},
      {"Option", 5},           {"SaveOptions", 6},    {"LoadUninstalledOptions", 7},  {"FindOption", 9},
      {"Platform", 10},        {"ValidateOptionSelection", 11}, {"ConfigINI", 12},    {"IsOptionValidForPlatform", 13},
      {"LocateOptionFile", 14}, {"Version", 15},      {"isOptionEnabled", 16}};
  Machine m;
  for (const auto& [name, id] : rows) EXPECT_EQ(id, m.mgr.Id(name)) << name;
}

TEST(OptionMgr, SaveOptionsWritesOnlyChanges) {
  Machine m;
  m.Write(m.Base(), "[Options]\r\nVersion=0x102\r\nX=1\r\nY=0\r\nZ=1\r\n[Other]\r\nk=v\r\n");
  for (const char* name : {"X", "Y", "Z"}) m.Write(m.dir / (std::string(name) + ".mop"), OptionFile(""));
  m.Write(m.exe / "N.mop", OptionFile(""));
  ASSERT_EQ(1, m.Load(true));
  auto& e = m.Engine();
  // Four kinds of change meet in one save: Y goes from 0 to 1 in place, Z is uninstalled and loses
  // its line, N is new and is appended as N=0 since it was not enabled, and X changes to another
  // true value. The Version line and the [Other] section have to come through as they were.
  e.FindOption("Y")->Option().m_bEnabled = 1;
  e.FindOption("Z")->Option().m_bInstalled = 0;
  e.FindOption("N")->Option().m_bInstalled = 1;
  e.FindOption("X")->Option().m_bEnabled = 5;  // still true: X's "1" stays
  EXPECT_EQ(S_OK, m.obj->SaveOptions(0));
  EXPECT_EQ("[Options]\r\nVersion=0x102\r\nX=1\r\nY=1\r\nN=0\r\n\r\n[Other]\r\nk=v\r\n\r\n", ReadBytes(m.Base()));
  // Nothing changed since: no write (the file keeps what another writer put there).
  WriteBytes(m.Base(), "sentinel");
  // S_FALSE says that the selection did not differ from what was saved last, whether or not the
  // file was written.
  EXPECT_EQ(S_FALSE, m.obj->SaveOptions(0));
  EXPECT_EQ("sentinel", ReadBytes(m.Base()));
  EXPECT_EQ(S_FALSE, m.obj->SaveOptions(1));  // forced: written, but nothing changed
  EXPECT_NE("sentinel", ReadBytes(m.Base()));

  // A base configuration without the section gets one.
  Machine bare;
  bare.Write(bare.Base(), "[Machine]\r\nName=M\r\n");
  bare.Write(bare.dir / "P.mop", OptionFile(""));
  ASSERT_EQ(1, bare.Load(true));
  bare.Engine().FindOption("P")->Option().m_bInstalled = 1;
  EXPECT_EQ(S_OK, bare.obj->SaveOptions(0));
  EXPECT_EQ("[Machine]\r\nName=M\r\n\r\n[Options]\r\nP=0\r\n\r\n", ReadBytes(bare.Base()));

  // A save that cannot write is not reported as success.
  fs::remove(bare.Base());
  // A folder now stands where the file should go, so the write must fail. The flag change that
  // follows matters as well: with an unchanged selection the manager would answer S_FALSE without
  // trying to write.
  fs::create_directories(bare.Base());
  bare.Engine().FindOption("P")->Option().m_bEnabled = 1;
  EXPECT_EQ(E_FAIL, bare.obj->SaveOptions(0));
}

// ---- Rebuilds ------------------------------------------------------------------------------

TEST(OptionMgrProcess, OnlyEnabledOptionsRunAndTheScriptIsKeptOnlyWhenAsked) {
  for (const bool keep : {false, true}) {
    ShownMessages shown;
    Machine m;
    m.Write(m.Base(), std::string("[Options]\r\nX=1\r\nY=0\r\n") + (keep ? "[Debug]\r\nSaveScript=1\r\n" : ""));
    // The [Final] lines look at the manager from inside the script. "xi" is X's InternalName in
    // another case, so the enabled check has to match that name too, and the script value True is
    // written to the file as -1.
    m.Write(m.dir / "X.mop", OptionFile("InternalName=XI", "", {"ini.AddValue \"Ran\", \"X\", \"1\""},
                                        {"ini.AddValue \"Seen\", \"Version\", Options.Version",
                                         "ini.AddValue \"Seen\", \"First\", Options.Option(0).Name",
                                         "ini.AddValue \"Seen\", \"X\", Options.isOptionEnabled(\"xi\")"}));
    // Y is installed but disabled, so its line would show up in the output if disabled options
    // were run.
    m.Write(m.dir / "Y.mop", OptionFile("", "", {"ini.AddValue \"Ran\", \"Y\", \"1\""}));
    ASSERT_EQ(1, m.Load());
    const std::string out = (m.dir / "Mill.cfg").string();
    EXPECT_EQ(0, m.mgr.Call("ProcessOptions", {out, LONG(0)}).lVal) << (shown.texts.empty() ? "" : shown.texts[0]);
    const std::string cfg = ReadBytes(out);
    EXPECT_NE(std::string::npos, cfg.find("[Ran]\r\nX=1\r\n"));
    EXPECT_EQ(std::string::npos, cfg.find("Y=1"));
    // The manager itself is the script's "Options".
    EXPECT_NE(std::string::npos, cfg.find("[Seen]\r\nVersion=256\r\nFirst=X\r\nX=-1\r\n")) << cfg;
    // The script does not depend on which run it is in, so the controller's file and the
    // simulation's file must be identical.
    EXPECT_EQ(cfg, ReadBytes((m.dir / "Testctl.cfg").string()));
    const std::string script = ReadBytes(out + ".script");
    if (keep) {
      // This is the full order of a generated script: the [Install] lines, the rendering of the
      // axes, the writing of the custom code file, then the [Final] lines. A SetSourceINIFile line
      // precedes the lines of an option, so that they run with its own file as the source.
      EXPECT_EQ("ini.SetSourceINIFile \"" + (m.dir / "X.mop").string() + "\"\n" +
                    "ini.AddValue \"Ran\", \"X\", \"1\"\n"
                    "if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini\n"
                    "CustomCod.WriteFile \"" + (m.dir / "Custom.cod").string() + "\"\n" +
                    "ini.SetSourceINIFile \"" + (m.dir / "X.mop").string() + "\"\n" +
                    "ini.AddValue \"Seen\", \"Version\", Options.Version\n"
                    "ini.AddValue \"Seen\", \"First\", Options.Option(0).Name\n"
                    "ini.AddValue \"Seen\", \"X\", Options.isOptionEnabled(\"xi\")\n",
                script);
    } else {
      // ReadBytes answers this text for a file that does not exist.
      EXPECT_EQ("<missing>", script);
    }
    // Nothing collected: no custom code file, and no backup of one that never was.
    EXPECT_FALSE(fs::exists(m.dir / "Custom.cod"));
    EXPECT_FALSE(fs::exists(m.dir / "Custom.cod.bak"));
    EXPECT_TRUE(shown.texts.empty());
  }
}

TEST(OptionMgrProcess, FailuresAnswer123) {
  // A script error: shown with its line, and the run fails.
  {
    ShownMessages shown;
    Machine m;
    m.Write(m.Base(), "[Options]\r\nX=1\r\n");
    m.Write(m.dir / "X.mop", OptionFile("", "", {"ini.Section = \"A\"", "tvx.MapInput \"Nowhere\", \"DIGITAL\", \"1\""}));
    ASSERT_EQ(1, m.Load());
    EXPECT_EQ(123, m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal);
    ASSERT_EQ(1u, shown.texts.size());
    EXPECT_NE(std::string::npos, shown.texts[0].find("Invalid VirtualInput Name!")) << shown.texts[0];
    // The line of the whole script, and the option file and line it came from.
    EXPECT_NE(std::string::npos, shown.texts[0].find("'\nOn Line 3\nIn the script of ")) << shown.texts[0];
    EXPECT_NE(std::string::npos, shown.texts[0].find("X.mop, its line 2")) << shown.texts[0];
    EXPECT_FALSE(fs::exists(m.dir / "Mill.cfg"));
  }
  // The base configuration no longer loads when the run starts: not a silent success.
  {
    ShownMessages shown;
    Machine m;
    m.Write(m.Base(), "[Options]\r\n");
    ASSERT_EQ(1, m.Load());
    // The manager loaded the file just before, but a run reads it again, so deleting it here makes
    // the run fail and not the load.
    fs::remove(m.Base());
    EXPECT_EQ(123, m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal);
    EXPECT_FALSE(fs::exists(m.dir / "Mill.cfg"));
  }
  // The script file cannot be created: nothing else happens.
  {
    Machine m;
    m.Write(m.Base(), "[Options]\r\n");
    ASSERT_EQ(1, m.Load());
    // The folder of the output file does not exist, and a rebuild must fail without creating it.
    EXPECT_EQ(123, m.mgr.Call("ProcessOptions", {(m.dir / "missing" / "Mill.cfg").string(), LONG(0)}).lVal);
    EXPECT_FALSE(fs::exists(m.dir / "missing"));
  }
  // A script asking its own manager to rebuild is refused instead of recursing.
  {
    ShownMessages shown;
    Machine m;
    m.Write(m.Base(), "[Options]\r\nX=1\r\n");
    // The inner call's result is stored in the configuration, which makes it visible from outside.
    // The refusal is an ordinary result of 123 and not a script error, so the outer rebuild
    // continues and succeeds.
    m.Write(m.dir / "X.mop", OptionFile("", "", {"ini.AddValue \"Inner\", \"Result\", Options.ProcessOptions(\"" +
                                                     (m.dir / "Inner.cfg").string() + "\", 0)"}));
    ASSERT_EQ(1, m.Load());
    EXPECT_EQ(0, m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal);
    EXPECT_NE(std::string::npos, ReadBytes((m.dir / "Mill.cfg").string()).find("[Inner]\r\nResult=123\r\n"));
    EXPECT_FALSE(fs::exists(m.dir / "Inner.cfg"));
  }
  // The output cannot be written.
  {
    ShownMessages shown;
    Machine m;
    m.Write(m.Base(), "[Options]\r\n");
    ASSERT_EQ(1, m.Load());
    fs::create_directories(m.dir / "Testctl.cfg");  // a folder in the way of the simulation's file
    EXPECT_EQ(123, m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal);
    // Said with the file and why, and the first run's file is not left alone beside it.
    ASSERT_EQ(1u, shown.texts.size());
    EXPECT_EQ("Error writing file '" + (m.dir / "Testctl.cfg").string() + "': Is a directory", shown.texts[0]);
    EXPECT_FALSE(fs::exists(m.dir / "Mill.cfg"));
  }
}

// The files of a machine folder before a rebuild, and whether they are all still as they were.
struct Outputs {
  // These are the files that a rebuild replaces. Giving each its own old text beforehand lets a
  // later check tell an untouched file from a rewritten one.
  static constexpr const char* kNames[] = {"Mill.cfg", "Testctl.cfg", "Custom.cod", "Custom.cod.bak"};
  // Holds the machine by reference, so the Machine has to outlive this object.
  explicit Outputs(Machine& m) : m(m) {
    for (const char* name : kNames) m.Write(m.dir / name, std::string("old ") + name + "\r\n");
  }
  void ExpectUnchanged() const {
    for (const char* name : kNames) EXPECT_EQ(std::string("old ") + name + "\r\n", ReadBytes((m.dir / name).string())) << name;
    // Counting the entries catches files with unforeseen names: the four outputs plus Mill.bmc and
    // X.mop make 6. A test that puts anything else in the folder has to adjust this number.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m.dir)) ++files;
    EXPECT_EQ(6, files) << "a temporary file was left";  // the outputs, Mill.bmc and X.mop
  }
  Machine& m;
};

TEST(OptionMgrProcess, ARebuildThatFailsInItsSecondRunChangesNoOutput) {
  ShownMessages shown;
  Machine m;
  m.Write(m.Base(), "[Options]\r\nX=1\r\n");
  // The controller's run goes through; the simulation's run fails at its script's second line.
  m.Write(m.dir / "X.mop", OptionFile("", "", {"CustomCOD.AddEntry \"M\", \"M7 Mist\"", "If Simulate Then x = 1 / 0",
                                               "ini.AddValue \"Ran\", \"X\", \"1\""}));
  ASSERT_EQ(1, m.Load());
  const Outputs outputs(m);
  // Simulate is false in the controller's run and true in the simulation's, so the division by
  // zero happens only in the second. By then the first run has already succeeded, so its results
  // must be held back until both are done.
  EXPECT_EQ(123, m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal);
  ASSERT_EQ(1u, shown.texts.size());
  EXPECT_NE(std::string::npos, shown.texts[0].find("Division by zero")) << shown.texts[0];
  outputs.ExpectUnchanged();
  // The same rebuild without the failure replaces them all.
  m.Write(m.dir / "X.mop", OptionFile("", "", {"CustomCOD.AddEntry \"M\", \"M7 Mist\"", "ini.AddValue \"Ran\", \"X\", \"1\""}));
  // No load comes between the two calls, so the rebuild has to read the option file's script again
  // at the start of a run.
  EXPECT_EQ(0, m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal);
  EXPECT_NE(std::string::npos, ReadBytes((m.dir / "Mill.cfg").string()).find("[Ran]\r\nX=1\r\n"));
  EXPECT_EQ(ReadBytes((m.dir / "Mill.cfg").string()), ReadBytes((m.dir / "Testctl.cfg").string()));
  EXPECT_NE(std::string::npos, ReadBytes((m.dir / "Custom.cod").string()).find("\tM7 Mist\r\n"));
  // The backup now has the text of the replaced Custom.cod, and the older backup is gone.
  EXPECT_EQ("old Custom.cod\r\n", ReadBytes((m.dir / "Custom.cod.bak").string()));
}

TEST(OptionMgrProcess, AWriteThatFailsPartWayChangesNoOutputAndSaysWhy) {
  ShownMessages shown;
  Machine m;
  // A generated file larger than the disk takes: the last of the files to be written.
  m.Write(m.Base(), "[Options]\r\nX=1\r\n");
  // The 65536 characters go into the simulation's file alone, far above the 16 KiB limit, while
  // the other outputs stay small enough to be written. The failure thus comes after some files
  // have already been prepared.
  m.Write(m.dir / "X.mop", OptionFile("", "", {"CustomCOD.AddEntry \"M\", \"M7 Mist\"",
                                               "If Simulate Then ini.AddValue \"Big\", \"V\", String(65536, \"v\")"}));
  ASSERT_EQ(1, m.Load());
  const Outputs outputs(m);
  LONG result = 0;
  {
    vm::testing::FileSizeLimit limit(16 * 1024);
    ASSERT_TRUE(limit.Held());
    // Only the call itself runs under the limit. Its result is checked after the block, when files
    // can be written normally again.
    result = m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal;
  }
  EXPECT_EQ(123, result);
  ASSERT_EQ(1u, shown.texts.size());
  EXPECT_EQ("Error writing file '" + (m.dir / "Testctl.cfg").string() + "': File too large", shown.texts[0]);
  outputs.ExpectUnchanged();
}

TEST(OptionMgrProcess, PathsInTheScriptStayData) {
  ShownMessages shown;
  Machine m;
  // The quotes and the '&' would end the string literal and continue the statement if the path
  // were pasted into the script unchanged. The folder is replaced before anything is written, so
  // all files of this test go there.
  m.dir = m.root / "ma\"chine\" & x";
  fs::create_directories(m.dir);
  m.Write(m.Base(), "[Options]\r\nX=1\r\n[Debug]\r\nSaveScript=1\r\n");
  m.Write(m.dir / "X.mop", OptionFile("", "", {"CustomCOD.AddEntry \"M\", \"M7 Mist\""}));
  ASSERT_EQ(1, m.Load());
  const std::string out = (m.dir / "Mill.cfg").string();
  EXPECT_EQ(0, m.mgr.Call("ProcessOptions", {out, LONG(0)}).lVal) << (shown.texts.empty() ? "" : shown.texts[0]);
  const std::string script = ReadBytes(out + ".script");
  std::string quoted = (m.dir / "X.mop").string();
  // Builds the expected literal by doubling each quote, as VBScript requires. Stepping by 2 passes
  // over the inserted quote and the original one; a smaller step would find the same quote again
  // and never end.
  for (size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2) quoted.insert(at, "\"");
  EXPECT_NE(std::string::npos, script.find("ini.SetSourceINIFile \"" + quoted + "\"\n")) << script;
  // Custom.cod is written by a script line that contains the path, so finding it in this folder
  // proves that the doubled quotes turn back into the real name.
  EXPECT_NE(std::string::npos, ReadBytes((m.dir / "Custom.cod").string()).find("\tM7 Mist\r\n"));
  EXPECT_TRUE(fs::exists(m.dir / "Testctl.cfg"));
}

// The log writer is a plain function as well, so the lines reach the test through this global in
// the same way as the shown messages.
std::vector<std::string>* g_mgrLog = nullptr;
void RecordMgrLogLine(const char* line) {
  if (g_mgrLog) g_mgrLog->push_back(line);
}

// What the library logs during one test.
struct LoggedLines {
  std::vector<std::string> lines;
  VMKCfgCtlLogWriter previous;
  // Follows the same rule as ShownMessages: one at a time, with the previous writer put back at
  // the end.
  LoggedLines() : previous(VMKCfgCtlSetLogWriter(&RecordMgrLogLine)) { g_mgrLog = &lines; }
  ~LoggedLines() {
    VMKCfgCtlSetLogWriter(previous);
    g_mgrLog = nullptr;
  }
};

// An install script comes from a folder the operator can write: the files it names are held to
// the base configuration's folder and the output folder, with ".." and links resolved.
TEST(OptionMgrProcess, InstallScriptsReadAndWriteOnlyInTheMachineAndOutputFolders) {
  struct Case {
    std::string line;  // the script line; %M is the machine folder
    bool refused;
    std::string written;  // the file that must then exist (relative to the machine folder)
  };
  const std::vector<Case> cases = {
      {"INI.SaveINI \"../../etc/x.ini\"", true, ""},
      {"INI.SaveINI \"%M/../x.ini\"", true, ""},
      {"INI.SaveINI \"%M/link/x.ini\"", true, ""},  // a link out of the folder
      {"INI.LoadINI \"/etc/passwd\"", true, ""},
      {"CustomCOD.WriteFile \"%M/../Custom.cod\"", true, ""},
      {"INI.SaveINI \"%M/copy.ini\"", false, "copy.ini"},
      {"INI.SaveINI \"%M/sub/../copy.ini\"", false, "copy.ini"},
      {"CustomCOD.WriteFile \"%M/Extra.cod\"", false, ""},
  };
  for (const Case& c : cases) {
    ShownMessages shown;
    LoggedLines logged;
    Machine m;
    fs::create_directories(m.dir / "sub");
    // The link leads to the parent of the machine folder. "%M/link/x.ini" therefore looks as if it
    // were inside but resolves to x.ini in root, which is one of the places checked below.
    fs::create_directory_symlink(m.root, m.dir / "link");
    std::string line = c.line;
    // Replaces until no %M is left, which ends because the folder's path does not contain %M
    // itself.
    for (size_t at; (at = line.find("%M")) != std::string::npos;) line.replace(at, 2, m.dir.string());
    m.Write(m.Base(), "[Options]\r\nX=1\r\n");
    // The AddEntry line gives CustomCOD something to write, as an empty collection produces no
    // file. It also makes the tested line the second one of the option, which the expected message
    // relies on.
    m.Write(m.dir / "X.mop", OptionFile("", "", {"CustomCOD.AddEntry \"M\", \"M7 Mist\"", line}));
    ASSERT_EQ(1, m.Load()) << c.line;
    const LONG result = m.mgr.Call("ProcessOptions", {(m.dir / "Mill.cfg").string(), LONG(0)}).lVal;
    if (c.refused) {
      EXPECT_EQ(123, result) << c.line;
      ASSERT_EQ(1u, shown.texts.size()) << c.line;
      EXPECT_NE(std::string::npos, shown.texts[0].find("': Permission denied")) << shown.texts[0];
      EXPECT_NE(std::string::npos, shown.texts[0].find("On Line")) << shown.texts[0];
      EXPECT_NE(std::string::npos, shown.texts[0].find("X.mop, its line 2")) << shown.texts[0];
      // A refused line has to stop the whole rebuild, so besides the file outside the folder the
      // regular output must be missing too.
      EXPECT_FALSE(fs::exists(m.dir / "Mill.cfg")) << c.line;
      EXPECT_FALSE(fs::exists(m.root / "x.ini")) << c.line;
      EXPECT_FALSE(fs::exists(m.root / "Custom.cod")) << c.line;
    } else {
      EXPECT_EQ(0, result) << c.line << ": " << (shown.texts.empty() ? "" : shown.texts[0]);
      // An empty name means that the case checks the result alone and not which file was written.
      if (!c.written.empty()) {
        EXPECT_TRUE(fs::exists(m.dir / c.written)) << c.line;
      }
    }
    // The option whose script ran is named in the log.
    EXPECT_NE(std::find(logged.lines.begin(), logged.lines.end(),
                        "Running the install script of " + (m.dir / "X.mop").string()),
              logged.lines.end())
        << c.line;
  }
}

// The whole rebuild of a fixture machine folder, compared with reviewed golden files.
TEST(OptionMgrProcess, FixtureMachineRebuildsToTheGoldenFiles) {
  ShownMessages shown;
  const fs::path fixture = fs::path(VMKCFGCTL_FIXTURES) / "rebuild";
  const fs::path work = vm::testing::MakeTempFolder("rebuild");
  // Works on a copy because the rebuild writes into the machine folder and would otherwise change
  // the fixture for the next run.
  fs::copy(fixture / "machine", work / "machine", fs::copy_options::recursive);
  fs::copy(fixture / "exe", work / "exe", fs::copy_options::recursive);
  const fs::path machine = work / "machine";

  auto mgr = vm::com::MakeObject<COptMgr>();
  Late m(static_cast<IOptionMgr*>(mgr.Get()));
  ASSERT_EQ(1, m.Call("LoadOptions", {(work / "exe").string(), (machine / "Mill.bmc").string()}).lVal);
  EXPECT_EQ(258, m.Get("Version").lVal);
  EXPECT_EQ(4, m.Get("OptionCount").iVal);  // Axes, IO, Probe, Camera (disabled)
  EXPECT_EQ(0, m.Call("ProcessOptions", {(machine / "Mill.cfg").string(), LONG(0)}).lVal)
      << (shown.texts.empty() ? "" : shown.texts[0]);
  EXPECT_TRUE(shown.texts.empty());

  for (const char* name : {"Mill.cfg", "Testctl.cfg", "Custom.cod", "Custom.cod.bak"}) {
    // The backup is compared along with the outputs, so the fixture also covers what happens to a
    // custom code file that was there before.
    vm::testing::ExpectGoldenFile(fixture / "golden" / name, ReadBytes((machine / name).string()));
  }
  // The generated script is expected to be gone after a rebuild that did not ask to keep it.
  EXPECT_FALSE(fs::exists(machine / "Mill.cfg.script"));
}

}  // namespace
}  // namespace vmkcfg
