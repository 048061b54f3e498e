/*
 * Exercises the COM objects mostly as a script would: NewDispatch creates one, and Late finds its
 * members by name, calls them through IDispatch and leaves the HRESULT in hr. Some tests step
 * around that and use the C++ classes directly, to prepare a state or to reach one a script
 * cannot, such as a section object without a section. Besides results, they pin down which
 * failures are errors and which are only a 0, and how long objects live.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DispatchTestHelper.h"
#include "TestFiles.h"
#include "VMKCfgCtl/CustomCOD.h"
#include "VMKCfgCtl/LibraryMessage.h"
#include "VMKCfgCtl/VMKOptionObj.h"
#include "VMKCfgCtl/VeldINICtl.h"
#include "platform/testing/HermeticFolders.h"

namespace vmkcfg {
namespace {

using test::Late;
using test::Str;
using vm::com::ComPtr;
using vm::com::Variant;

// The local reference ends with the function, so the returned IDispatch is the only one left and
// the object dies when the caller drops it.
template <class T>
ComPtr<IDispatch> NewDispatch() {
  auto obj = vm::com::MakeObject<T>();
  ComPtr<IDispatch> d;
  EXPECT_EQ(S_OK, obj.As(&d));
  return d;
}

// Scripts and other deliverables call these members by name and identifier.
TEST(ComObjects, PublishedDispatchIdentifiers) {
  struct Row {
    const char* name;
    DISPID id;
  };
  const std::vector<Row> ini = {
      {"GetString", 3},       {"LoadINI", 4},          {"SaveINI", 5},          {"Section", 6},
      {"AddValue", 7},        {"SetValue", 8},         {"ValueExists", 9},      {"SectionValueExists", 10},
      {"GetSectionValue", 11}, {"GetValue", 12},       {"DeleteSection", 13},   {"DeleteValue", 14},
      {"DeleteSectionValue", 15}, {"FindSection", 16}, {"MergeSection", 17},    {"SetSourceINIFile", 18},
      {"GetLong", 19},        {"GetDWord", 20},        {"GetReal", 21},         {"SetLong", 22},
      {"SetDWord", 23},       {"SetReal", 24},         {"GetBool", 25},         {"SetBool", 26}};
  const std::vector<Row> section = {{"Add", 1},    {"Delete", 2},  {"GetValue", 3},  {"GetLong", 4},
                                    {"GetReal", 5}, {"SetLong", 6}, {"SetReal", 7}, {"SetString", 8}};
  // The numbers have a gap: FriendlyName is 15 and HelpText is 17.
  const std::vector<Row> option = {
      {"Installed", 1},      {"Enabled", 2},       {"Name", 3},           {"OptionFileName", 4},
      {"LoadAfterCount", 5}, {"RequiresCount", 6}, {"LoadAfter", 7},      {"Requires", 8},
      {"InstallScript", 9},  {"OptionDll", 10},    {"OptionDllFunctionName", 11}, {"Permanent", 12},
      {"AlwaysEnabled", 13}, {"Flags", 14},        {"FriendlyName", 15},  {"HelpText", 17},
      {"Platform", 18},      {"RequiredGroupCount", 19}, {"RequiredGroup", 20}, {"GroupCount", 21},
      {"GetGroup", 22},      {"InGroup", 23},      {"OptionFilesCount", 24}, {"GetOptionFile", 25},
      {"InternalName", 26}};
  const std::vector<Row> cod = {{"CommentChars", 1}, {"AddEntry", 2}, {"AddMacroEntry", 3}, {"WriteFile", 4}};

  // Looks up every name as written and again in lower case, because Automation names are matched
  // without regard to case.
  auto check = [](IDispatch* d, const std::vector<Row>& rows) {
    Late late(d);
    for (const Row& r : rows) {
      EXPECT_EQ(r.id, late.Id(r.name)) << r.name;
      std::string lower = r.name;
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(r.id, late.Id(lower)) << lower;
    }
    // A lookup that accepted any name would pass the rows above, so an unknown one must fail.
    EXPECT_EQ(DISPID_UNKNOWN, late.Id("NoSuchMember"));
  };
  // The temporary reference lives until the end of the statement, so the raw pointer stays valid
  // throughout check.
  check(NewDispatch<CVeldINICtl>().Get(), ini);
  check(NewDispatch<CINISectionObj>().Get(), section);
  check(NewDispatch<CVMKOptionObj>().Get(), option);
  check(NewDispatch<CCustomCOD>().Get(), cod);
}

TEST(ComObjects, INIObjectNumbersThroughDispatch) {
  auto ini = NewDispatch<CVeldINICtl>();
  Late s(ini.Get());
  // Covers the number forms: 0x10 is hexadecimal 16, 010 is octal 8, and 12abc is read up to the
  // first letter as 12.
  const std::string file = test::FixtureFile("n.ini", "[N]\nhex=0x10\noct=010\nmix=12abc\ntwo=2\nr=2.5\n");
  EXPECT_EQ(1, s.Call("LoadINI", {file}).lVal);
  EXPECT_EQ(16, s.Call("GetLong", {"N", "hex", LONG(0)}).lVal);
  EXPECT_EQ(8, s.Call("GetLong", {"N", "oct", LONG(0)}).lVal);
  EXPECT_EQ(12, s.Call("GetDWord", {"N", "mix", LONG(0)}).lVal);
  // The value is absent, so the default comes back with its sign.
  EXPECT_EQ(-3, s.Call("GetLong", {"N", "none", LONG(-3)}).lVal);
  EXPECT_DOUBLE_EQ(2.5, s.Call("GetReal", {"N", "r", 0.0}).dblVal);
  const Variant b = s.Call("GetBool", {"N", "two", false});
  EXPECT_EQ(VT_BOOL, b.vt);
  // two=2 is true because it is not zero, and it must arrive as VARIANT_TRUE (-1), not as 2.
  EXPECT_EQ(VARIANT_TRUE, b.boolVal);
  s.Call("SetBool", {"Out", "b", LONG(5)});  // any nonzero number is true
  EXPECT_EQ(S_OK, s.hr);
  // The stored text is 1, neither the 5 that was passed nor the -1 of VARIANT_TRUE.
  EXPECT_EQ("1", Str(s.Call("GetValue", {"Out", "b"})));
  s.Call("SetDWord", {"Out", "d", LONG(255)});
  // SetDWord writes hexadecimal text, which GetString returns as it stands.
  EXPECT_EQ("0xff", Str(s.Call("GetString", {"Out", "d", ""})));
  EXPECT_EQ("fallback", Str(s.Call("GetString", {"Out", "none", "fallback"})));
  // A numeric default is turned into text by DefaultText.
  EXPECT_EQ("7", Str(s.Call("GetString", {"Out", "none", LONG(7)})));
  EXPECT_EQ("", Str(s.Call("GetString", {"Out", "none"})));  // the default may be left out
  EXPECT_EQ(S_OK, s.hr);
  // With two arguments an existing value must still be found. This would fail if Invoke mixed up
  // section and name when it shifts them.
  EXPECT_EQ("1", Str(s.Call("GetString", {"Out", "b"})));
  // A file that cannot be written or read is reported by the result alone; hr stays S_OK both
  // times.
  EXPECT_EQ(0, s.Call("SaveINI", {"/nonexistent/dir/x.ini"}).lVal);
  EXPECT_EQ(S_OK, s.hr);
  EXPECT_EQ(0, s.Call("LoadINI", {"/nonexistent/dir/x.ini"}).lVal);
  EXPECT_EQ(S_OK, s.hr);
}

// The presenter is a plain function without a context argument, so the list it fills has to be
// reached through a global. It is set only while the test below runs.
std::vector<std::string>* g_shown = nullptr;
void RecordMessage(const char* text) { g_shown->push_back(text); }

TEST(ComObjects, SetValueWithoutSectionShowsTheMessageAndSucceeds) {
  std::vector<std::string> shown;
  g_shown = &shown;
  // The presenter is shared by the whole process, so the earlier one is kept and put back at the
  // end for the tests that follow.
  const auto previous = VMKCfgCtlSetMessagePresenter(&RecordMessage);
  auto ini = NewDispatch<CVeldINICtl>();
  Late s(ini.Get());
  // No section is current yet: the message appears, but the call itself succeeds.
  s.Call("SetValue", {"k", "v"});
  EXPECT_EQ(S_OK, s.hr);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Error: No current section", shown[0]);
  s.Put("Section", "Main");
  EXPECT_EQ(S_OK, s.hr);
  EXPECT_EQ("Main", Str(s.Get("Section")));
  s.Call("SetValue", {"k", "v"});
  // The count is still 1, so the second SetValue stored its value without another message.
  EXPECT_EQ(1u, shown.size());
  EXPECT_EQ("v", Str(s.Call("GetSectionValue", {"k"})));
  EXPECT_EQ(1, s.Call("SectionValueExists", {"k"}).lVal);
  VMKCfgCtlSetMessagePresenter(previous);
  g_shown = nullptr;
}

TEST(ComObjects, MergeSectionNeedsASource) {
  auto ini = NewDispatch<CVeldINICtl>();
  Late s(ini.Get());
  s.Call("MergeSection", {"A", "B"});
  // No source file has been set, and that is the one case here in which a merge fails.
  EXPECT_EQ(E_FAIL, s.hr);
  s.Call("SetSourceINIFile", {test::FixtureFile("src.bmc", "[A]\n;c\nx=1\n")});
  s.Call("MergeSection", {"A", "B"});
  // The second merge shows the difference between values and comments: x=1 is written over itself
  // and appears once, while ;c is added again and appears twice in the expected text.
  s.Call("MergeSection", {"A", "B"});
  EXPECT_EQ(S_OK, s.hr);
  ComPtr<IVeldINIDocument> doc;
  // The document interface gives the test the C++ document, so the saved text can be compared
  // without a file.
  ASSERT_EQ(S_OK, ini.As(&doc));
  EXPECT_EQ("[B]\r\n;c\r\nx=1\r\n;c\r\n\r\n", doc->Document().SaveText());
}

TEST(ComObjects, SectionObjectsWorkOnTheDocumentAndKeepItAlive) {
  ComPtr<IDispatch> section;
  {
    auto ini = NewDispatch<CVeldINICtl>();
    Late s(ini.Get());
    // The document is empty at this point, so the section is created by the search.
    Variant found = s.Call("FindSection", {"Axis"});
    ASSERT_EQ(VT_DISPATCH, found.vt);
    // Takes a reference of its own, since the one in found goes away at the end of the block.
    section = found.pdispVal;
    Late sec(section.Get());
    sec.Call("SetLong", {"KP", LONG(12)});
    sec.Call("SetReal", {"Scale", 0.5});
    sec.Call("SetString", {"Name", "X"});
    // Written through the section object and read through the INI object: both work on one
    // document.
    EXPECT_EQ(12, s.Call("GetLong", {"Axis", "KP", LONG(0)}).lVal);
    EXPECT_EQ("0.500000", Str(s.Call("GetValue", {"Axis", "Scale"})));
    s.Call("DeleteValue", {"Axis", "Name"});
    // It works in the other direction too: a value deleted through the INI object reads as empty
    // in the section object.
    EXPECT_EQ("", Str(sec.Call("GetValue", {"Name"})));
    sec.Call("Add", {"Name", "Y"});  // live again
    EXPECT_EQ(1, s.Call("ValueExists", {"Axis", "Name"}).lVal);
  }
  // The INI object is gone from the caller's side; the section object still works.
  Late sec(section.Get());
  // The section object holds a reference to its owner, so the document and the values in it are
  // still there.
  EXPECT_EQ(12, sec.Call("GetLong", {"KP"}).lVal);
  EXPECT_DOUBLE_EQ(0.5, sec.Call("GetReal", {"Scale"}).dblVal);
  sec.Call("Delete", {"KP"});
  EXPECT_EQ(S_OK, sec.hr);
  EXPECT_EQ(0, sec.Call("GetLong", {"KP"}).lVal);
}

TEST(ComObjects, SectionObjectWithoutSectionFailsEveryMember) {
  // Created without arguments, the object has no section. The null names are acceptable because
  // each member returns E_FAIL before it converts them.
  auto obj = vm::com::MakeObject<CINISectionObj>();
  EXPECT_EQ(E_FAIL, obj->Add(nullptr, nullptr));
  EXPECT_EQ(E_FAIL, obj->Delete(nullptr));
  BSTR text = nullptr;
  EXPECT_EQ(E_FAIL, obj->GetValue(nullptr, &text));
  LONG l = 0;
  EXPECT_EQ(E_FAIL, obj->GetLong(nullptr, &l));
  DOUBLE d = 0;
  EXPECT_EQ(E_FAIL, obj->GetReal(nullptr, &d));
  EXPECT_EQ(E_FAIL, obj->SetLong(nullptr, 1));
  EXPECT_EQ(E_FAIL, obj->SetReal(nullptr, 1));
  EXPECT_EQ(E_FAIL, obj->SetString(nullptr, nullptr));
  // The same failure must also come through the dispatch table, not only from the direct calls.
  Late late(static_cast<IINISectionObj*>(obj.Get()));
  late.Call("GetLong", {"x"});
  EXPECT_EQ(E_FAIL, late.hr);
}

TEST(ComObjects, SupportsErrorInfoForItsInterfaceOnly) {
  auto obj = vm::com::MakeObject<CVeldINICtl>();
  EXPECT_EQ(S_OK, obj->InterfaceSupportsErrorInfo(IVeldINICtl::kIid));
  // Error information is announced for the object's own interface; another known interface gets
  // S_FALSE.
  EXPECT_EQ(S_FALSE, obj->InterfaceSupportsErrorInfo(IINISectionObj::kIid));
}

TEST(ComObjects, OptionObjectShowsTheParsedOption) {
  auto obj = vm::com::MakeObject<CVMKOptionObj>();
  CVMKOption& o = obj->Option();
  o.SetName("ATC", 1);
  // The option is filled from a file through the C++ class first, since the COM members below only
  // show what Load has parsed.
  o.m_strOptionFile = test::FixtureFile("ATC.MOP",
                                        "[Info]\nFriendlyName=Changer\nFlags=0x6\nGroup=Tooling, Platform\n"
                                        "[Dependencies]\nLoadAfter=Base,Spindle\n[Install]\n;INI.SetLong \"A\",\"B\",1\n");
  ASSERT_EQ(1, o.Load());
  Late s(static_cast<IVMKOptionObj*>(obj.Get()));
  // The file has no keys for these two; with Flags=0x6 both read as 1.
  EXPECT_EQ(1, s.Get("Permanent").lVal);
  EXPECT_EQ(1, s.Get("AlwaysEnabled").lVal);
  EXPECT_EQ(6, s.Get("Flags").lVal);
  EXPECT_EQ("Changer", Str(s.Get("InternalName")));
  EXPECT_EQ(2, s.Get("LoadAfterCount").iVal);
  // Indexes count from 0, so 1 is the second of "Base,Spindle".
  EXPECT_EQ("Spindle", Str(s.Get("LoadAfter", {SHORT(1)})));
  // An index past the end or below zero gives empty text and S_OK, not an error.
  EXPECT_EQ("", Str(s.Get("LoadAfter", {SHORT(5)})));
  EXPECT_EQ(S_OK, s.hr);
  EXPECT_EQ("", Str(s.Get("Requires", {SHORT(-1)})));
  // The list is split at the comma and the blank after it is kept. The second group is therefore "
  // Platform", and InGroup("Platform") is false, while "tooling" matches without regard to case.
  EXPECT_EQ(" Platform", Str(s.Call("GetGroup", {LONG(1)})));
  EXPECT_EQ(VARIANT_FALSE, s.Call("InGroup", {"Platform"}).boolVal);
  EXPECT_EQ(VARIANT_TRUE, s.Call("InGroup", {"tooling"}).boolVal);
  EXPECT_EQ("", Str(s.Call("GetOptionFile", {LONG(0)})));
  // The script line is stored behind a semicolon in the file and comes back without it.
  EXPECT_EQ("INI.SetLong \"A\",\"B\",1\n", Str(s.Get("InstallScript")));
  s.Put("Installed", LONG(5));
  // The number is kept as given and not reduced to 1.
  EXPECT_EQ(5, o.m_bInstalled);
  s.Put("Name", "other");
  EXPECT_NE(S_OK, s.hr);  // read-only
}

TEST(ComObjects, CustomCodeObjectWritesAndRemovesTheFile) {
  const auto dir = vm::testing::MakeTempFolder("cod");
  const std::string path = (dir / "Custom.cod").string();
  auto cod = NewDispatch<CCustomCOD>();
  Late s(cod.Get());
  s.Put("CommentChars", "(;");
  EXPECT_EQ("(;", Str(s.Get("CommentChars")));
  // Added before the G entry but written after it: the groups come out in the order of their
  // characters.
  s.Call("AddEntry", {"M30", "M30"});
  s.Call("AddMacroEntry", {"G", "G65", "O9001"});
  const Variant ok = s.Call("WriteFile", {path});
  EXPECT_EQ(S_OK, s.hr);
  EXPECT_EQ(VARIANT_TRUE, ok.boolVal);
  EXPECT_EQ("{\r\nComments: \"(;\"\r\n{\r\n\t'G'\r\n\tG65 \"O9001\"\r\n}\r\n{\r\n\t'M'\r\n\tM30\r\n}\r\n}\r\n",
            test::ReadBytes(path));

  auto empty = vm::com::MakeObject<CCustomCOD>();
  VARIANT_BOOL done = VARIANT_FALSE;
  vm::com::Bstr name(path);
  // An object without content removes the existing file. S_FALSE marks that case, while done is
  // still true because the call did its work.
  EXPECT_EQ(S_FALSE, empty->WriteFile(name.Get(), &done));
  EXPECT_EQ(VARIANT_TRUE, done);
  EXPECT_FALSE(std::filesystem::exists(path));

  // The folder "no" does not exist, so the file cannot be created and the call fails.
  s.Call("WriteFile", {(dir / "no" / "Custom.cod").string()});
  EXPECT_EQ(E_FAIL, s.hr);
}

TEST(ComObjects, LiveObjectsHoldTheModule) {
  // Other objects may already be counted, so the test compares with the starting value instead of
  // zero.
  const long before = Module().Count();
  {
    auto a = NewDispatch<CVeldINICtl>();
    auto b = NewDispatch<CCustomCOD>();
    // Each live object adds one. A COM server must not be unloaded while objects remain, so the
    // count has to follow both creation and release.
    EXPECT_EQ(before + 2, Module().Count());
  }
  EXPECT_EQ(before, Module().Count());
}

}  // namespace
}  // namespace vmkcfg
