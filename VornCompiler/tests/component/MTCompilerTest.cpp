// The compiler component seen as the control module sees it: a library it does not link,
// registered under the per-user identifier kept as the value "13", created by that identifier and
// called through its interface table (and late-bound through IDispatch).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "VornCompiler/MTCompilerInterfaces.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::com {
namespace {

namespace fs = std::filesystem;
// A text argument: a BSTR owned for the length of the call.
struct In {
  vm::com::Bstr text;
  // Left implicit so that string literals and std::string values convert at the call site. The
  // temporary lives until the end of the full expression, so the BSTR it owns outlasts the
  // interface call it is passed to.
  In(std::string_view t) : text(t) {}
  // Lends the pointer without giving it away: the callee must neither free it nor keep it, since
  // the destructor of the temporary releases it once the call's expression ends.
  operator BSTR() const { return text.Get(); }
};
using vm::com::ComPtr;
using vm::profile::Hive;
using vm::profile::RegKey;

const char* LibraryPath() { return VORNCOMPILER_LIBRARY; }

// Gives an empty text both when the key is absent and when the value is. The tests read that as
// "this user has no identifier yet", as for the second user before registration.
std::string StoredIdentifier() {
  auto key = RegKey::Open(Hive::CurrentUser, kCompilerKey);
  return key ? key->GetString(kTargetFormatValue).value_or("") : "";
}

// The empty value name reads the key's default value. A missing key and a missing default value
// both come back as an empty text, so tests that need to know whether a key is there ask
// RegKey::Exists instead.
std::string ClassesValue(const std::string& path) {
  auto key = RegKey::Open(Hive::ClassesRoot, path);
  return key ? key->GetString("").value_or("") : "";
}

// Every answer of the editor's queries on ComponentTreeAfterCode's program.
constexpr const char* kExpectedAnswers =
    "module 4 Work 8-15\n"
    "module 5 Twice 16-20\n"
    "module 6 Feeder 21-24\n"
    "info index@11: 0 Dim index As Integer 8 12 40003\n"
    "info unused@11: 0 Dim unused As Integer 9 13 40003\n"
    "info count@10: 0 ByVal count As Integer 7 21 3\n"
    "info total@13: 0 total As Integer 8 30 40003\n"
    "info doubled@18: 0 Dim doubled As Integer 16 14 40003\n"
    "info Twice@22: 0 Function Twice(ByVal n As Integer) As Integer 15 15 5\n"
    "info feed@22: 0 Dim feed As Integer 21 11 40003\n"
    "info origin@13: 0 Dim origin As Point 5 11 40003\n"
    "info Work@6: 0 Sub Work(ByVal count As Integer) 7 9 4\n"
    "info index@6: 1  -1 -1 0\n"
    "info predefined@22: 0 Dim predefined As Integer 0 15 40003\n"
    "members origin.@11: 0\n"
    "Member,x As Integer\n"
    "Member,y As Integer\n"
    "members Feeder::@22: 0\n"
    "Variable,Dim feed As Integer\n"
    "symbols t@11: 0\n"
    "Keyword,Then\n"
    "Keyword,To\n"
    "Keyword,Task\n"
    "Keyword,TaskSuspend\n"
    "Keyword,TaskStatus\n"
    "Keyword,TaskPriority\n"
    "Keyword,TaskQuantum\n"
    "Keyword,TaskResume\n"
    "Keyword,Time\n"
    "Keyword,Terminal\n"
    "Keyword,Tan\n"
    "Keyword,Troff\n"
    "Keyword,Tron\n"
    "Variable,total As Integer\n"
    "Function,Function Twice(ByVal n As Integer) As Integer\n"
    "symbols d@17: 0\n"
    "Keyword,Do\n"
    "Keyword,Define\n"
    "Keyword,Dim\n"
    "Keyword,Dec\n"
    "Keyword,DprEventCode\n"
    "Keyword,DInt\n"
    "Variable,Dim doubled As Integer\n"
    "symbols fe@22: 0\n"
    "Variable,Dim feed As Integer\n"
    "enclosing @12: 0 Work\n"
    "enclosing counter@12: 0 Work\n"
    "enclosing n@18: 0 Twice\n"
    "formatted:\n"
    "Option 25 1\n"
    "\n"
    "Structure Point\n"
    "  x As Integer\n"
    "  y As Integer\n"
    "End Structure\n"
    "\n"
    "Dim origin As Point, counter As Integer\n"
    "\n"
    "Work(2)\n"
    "\n"
    "\n"
    "\n"
    "Task Feeder\n"
    "  Dim feed As Integer\n"
    "\n"
    "  feed = Twice(counter) + predefined\n"
    "End Task\n"
    "\n"
    "\n"
    "\n"
    "Sub Work(ByVal count As Integer)\n"
    "  Dim index As Integer, total As Integer\n"
    "  Dim unused As Integer\n"
    "\n"
    "  For index = 1 To count Step 1\n"
    "    total = total + index * 2\n"
    "  Next index\n"
    "  counter = counter + total + origin.x\n"
    "End Sub\n"
    "\n"
    "\n"
    "\n"
    "Function Twice(ByVal n As Integer) As Integer\n"
    "  Dim doubled As Integer\n"
    "\n"
    "  doubled = n * 2\n"
    "  Twice = doubled\n"
    "End Function\n";

// A file that cannot be read gives an empty text, the same as a file with nothing in it.
std::string ReadText(const fs::path& path) { return vm::sys::ReadFileContent(path.string()).value_or(""); }

// The library's own exports, from the copy the class table loaded (or loads). The test program
// keeps its own reference to the library until it ends, so a function found stays callable
// whatever the class table unloads.
template <class Fn>
Fn* Export(const char* name) {
  // The static belongs to each instantiation, so each function type opens the library once and
  // holds its own reference. Opening a library already loaded gives the same copy, which is why
  // DllCanUnloadNow asked through this handle counts the objects made by the class table too.
  static void* const handle = ::dlopen(LibraryPath(), RTLD_NOW);
  EXPECT_NE(nullptr, handle);
  // The cast takes Fn on trust: the template argument has to match the exported function's real
  // signature, since dlsym knows nothing but the name.
  return reinterpret_cast<Fn*>(::dlsym(handle, name));
}

// Gives each test a registered library and a fresh compiler object, so that a platform, symbol
// table or predefined text set on one test's compiler does not reach the next one. The helpers
// below turn compiler calls into texts that can be compared whole.
class Component : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first because Create reads the identifier that it stores. When one of
    // these assertions fails, the test framework skips the test's body, so the tests can use
    // compiler_ without testing it for null.
    ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
    compiler_ = Create();
    ASSERT_TRUE(compiler_);
  }

  // As the control module creates it: the identifier of the value "13", then the class by it.
  static ComPtr<IMTCompiler5> Create() {
    // Each step that fails gives a null pointer instead of an assertion: the ASSERT macros return
    // without a value and cannot stand in a function that returns one. Callers test the pointer.
    CLSID clsid{};
    if (!vm::com::GuidFromString(StoredIdentifier(), &clsid)) return nullptr;
    ComPtr<IMTCompiler5> compiler;
    if (vm::com::CreateInstance(clsid, &compiler, CLSCTX_INPROC_SERVER) != S_OK) return nullptr;
    return compiler;
  }

  // S_OK tells that the compilation ran, not that the program is right: a program using an
  // undeclared name still gives S_OK and leaves its error in the diagnostics. Tests that care
  // about the outcome compare Diagnostics() or look for the object file. With generate false the
  // program is still read, and the module and symbol queries can be asked of it.
  HRESULT CompileEx(std::string_view source, const std::string& objectFile = {}, bool generate = true) {
    return compiler_->CompileEx(generate ? VARIANT_TRUE : VARIANT_FALSE, In(source), In(objectFile), 0);
  }

  // The diagnostics read through the items, printed as the command-line compiler prints them.
  std::string Diagnostics() {
    // Starts at -1 so that a count call which fails without writing leaves the loop below with
    // nothing to do.
    LONG count = -1;
    EXPECT_EQ(S_OK, compiler_->get_DiagnosticCount(&count));
    std::ostringstream out;
    int errors = 0;
    int warnings = 0;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMTDiagnostic> d;
      EXPECT_EQ(S_OK, compiler_->get_Diagnostic(i, d.ReleaseAndGetAddressOf()));
      LONG code = 0;
      LONG line = 0;
      VARIANT_BOOL isError = VARIANT_FALSE;
      BSTR text = nullptr;
      EXPECT_EQ(S_OK, d->get_Code(&code));
      EXPECT_EQ(S_OK, d->get_Line(&line));
      EXPECT_EQ(S_OK, d->get_IsError(&isError));
      EXPECT_EQ(S_OK, d->get_Text(&text));
      // An item with code 0 is a plain text line: it gets no "Error" or "Warning" in front and is
      // left out of both totals.
      if (code != 0) {
        out << (isError ? "Error " : "Warning ") << code << " - ";
        // The conditional yields one of the two variables itself, not a copy, so the increment
        // lands on the total that was chosen.
        ++(isError ? errors : warnings);
      }
      out << vm::com::BstrView(text);
      if (line != 0) out << " on line " << line;
      out << '\n';
      // get_Text hands over a new reference to the caller, so the text is freed once per item,
      // after it has been printed.
      SysFreeString(text);
    }
    // The totals line has no singular form: one error reads "1 errors and 0 warnings", and the
    // expected texts are written to match.
    out << errors << " errors and " << warnings << " warnings\n";
    return out.str();
  }

  ComPtr<IMTCompiler5> compiler_;
};

// Does without the Component fixture on purpose: the compiler that fixture holds would be a live
// object of the library, and DllCanUnloadNow could not answer S_OK. Objects made by tests that ran
// earlier in this process must be released by now for the same reason.
TEST(ComponentExports, VersionsAndUnloading) {
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  EXPECT_EQ(8, Export<GetCompilerVersionFn>("GetCompilerVersion")());
  EXPECT_EQ(13, Export<GetCompilerTargetFormatFn>("GetCompilerTargetFormat")());

  // The fixed and the per-user identifier give the same class; others none.
  auto* getClassObject = Export<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
  auto* canUnload = Export<HRESULT()>("DllCanUnloadNow");
  CLSID perUser{};
  ASSERT_TRUE(vm::com::GuidFromString(StoredIdentifier(), &perUser));
  EXPECT_EQ(S_OK, canUnload());
  // Both identifiers go straight to the library's exported function, with no look at the registry.
  // That is how the fixed one can be tried here, although registration writes no class key for it.
  for (const CLSID& clsid : {CLSID_MTCompiler, perUser}) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()));
    ComPtr<IMTCompiler> compiler;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IMTCompiler::kIid, compiler.ReleaseAndGetVoidAddress()));
    LONG format = 0;
    EXPECT_EQ(S_OK, compiler->get_TargetFormat(&format));
    EXPECT_EQ(13, format);
    ComPtr<IMTDiagnostic> item;
    // The undeclared x gives one diagnostic, so there is an item 0 to hold on to. The call's own
    // result is left aside; the assertion on the next line is what needs the diagnostic.
    compiler->Compile(VARIANT_TRUE, In("x = 1"), nullptr);
    ASSERT_EQ(S_OK, compiler->get_Diagnostic(0, item.ReleaseAndGetAddressOf()));
    // Factory and compiler are let go before the question is asked, so the item is the one
    // reference left from this round. S_FALSE then shows that a diagnostic alone keeps the library
    // loaded, and S_OK after its release that nothing else did.
    factory.Reset();
    compiler.Reset();
    EXPECT_EQ(S_FALSE, canUnload());  // the item is alive and keeps its compiler
    item.Reset();
    EXPECT_EQ(S_OK, canUnload());
  }
  ComPtr<IClassFactory> none;
  // An interface's identifier serves as a well-formed GUID that names no class.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            getClassObject(IMTCompiler::kIid, IID_IClassFactory, none.ReleaseAndGetVoidAddress()));
}

TEST(ComponentRegistration, OneIdentifierPerUserAndOnlyItInTheRegistry) {
  const fs::path secondUser = vm::testing::MakeTempFolder("user2");
  // Copied into a string because the pointer getenv returns may no longer be valid after the
  // setenv calls below.
  const std::string firstUser = getenv("VELD_HKCU_DIR");
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  const std::string first = StoredIdentifier();
  // A GUID in registry form has 32 hex digits, 4 hyphens and 2 braces: 38 characters. The check
  // also stops the test when no identifier was stored, before the key paths below are built from
  // an empty text.
  ASSERT_EQ(38u, first.size());
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  EXPECT_EQ(first, StoredIdentifier());  // a second registration reuses it

  const std::string classKey = "CLSID\\" + first;
  EXPECT_EQ("MTCompiler Class", ClassesValue(classKey));
  EXPECT_EQ(kProgId, ClassesValue(classKey + "\\ProgID"));
  EXPECT_EQ(kVersionIndependentProgId, ClassesValue(classKey + "\\VersionIndependentProgID"));
  // Both paths are made canonical, so a symbolic link or another spelling of the same file does
  // not count as a difference.
  EXPECT_EQ(fs::canonical(LibraryPath()), fs::canonical(ClassesValue(classKey + "\\InprocServer32")));
  EXPECT_EQ("Apartment",
            RegKey::Open(Hive::ClassesRoot, classKey + "\\InprocServer32")->GetString("ThreadingModel").value_or(""));
  EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, classKey + "\\Programmable"));
  EXPECT_EQ("{1D8289DB-12A2-455B-9B75-0D4018D354CB}", ClassesValue(classKey + "\\TypeLib"));
  EXPECT_EQ(first, ClassesValue(std::string(kProgId) + "\\CLSID"));
  EXPECT_EQ(first, ClassesValue(std::string(kVersionIndependentProgId) + "\\CLSID"));
  EXPECT_EQ(kProgId, ClassesValue(std::string(kVersionIndependentProgId) + "\\CurVer"));
  // The fixed identifier works through the exported function but gets no class key; a client that
  // goes through the registry has to use the per-user one.
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, "CLSID\\" + vm::com::GuidToString(CLSID_MTCompiler)));

  // Another user of the same machine hive gets an identifier of their own, and the ProgIDs follow
  // the latest registration; the first user's class stays where it was.
  setenv("VELD_HKCU_DIR", secondUser.c_str(), 1);
  // Checks that the switch took effect: with the variable pointing at the new folder, the first
  // user's identifier is no longer seen.
  EXPECT_EQ("", StoredIdentifier());
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  const std::string second = StoredIdentifier();
  // The first user's folder is put back before the values are compared, so a failed comparison
  // below does not leave later tests in the second user's hive.
  setenv("VELD_HKCU_DIR", firstUser.c_str(), 1);
  ASSERT_EQ(38u, second.size());
  EXPECT_NE(first, second);
  EXPECT_EQ(second, ClassesValue(std::string(kProgId) + "\\CLSID"));
  EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, classKey + "\\InprocServer32"));
  EXPECT_EQ(first, StoredIdentifier());
  // Registering again as the first user turns the ProgID back to the first identifier, which shows
  // that the latest registration wins whoever made it.
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  EXPECT_EQ(first, ClassesValue(std::string(kProgId) + "\\CLSID"));
}

TEST(ComponentRegistration, UnregisterRemovesTheClassAndKeepsTheIdentifier) {
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  const std::string id = StoredIdentifier();
  // The second argument asks for the library to be unregistered instead of registered.
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath(), true));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, "CLSID\\" + id));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, kProgId));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, kVersionIndependentProgId));
  // The identifier lives in the user's hive, apart from the class keys just removed, so a later
  // registration finds it and can use it again.
  EXPECT_EQ(id, StoredIdentifier());
  ComPtr<IMTCompiler5> compiler;
  // Creating by ProgID needs the ProgID's keys to find the class, so it must fail while they are
  // gone and work again after the next registration.
  EXPECT_NE(S_OK, vm::com::CreateInstance(kVersionIndependentProgId, &compiler));
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(LibraryPath()));
  EXPECT_EQ(S_OK, vm::com::CreateInstance(kVersionIndependentProgId, &compiler));
}

TEST(ComponentRegistration, AStoredTextThatIsNoIdentifierFailsRegistration) {
  const fs::path user = vm::testing::MakeTempFolder("user3");
  const std::string before = getenv("VELD_HKCU_DIR");
  setenv("VELD_HKCU_DIR", user.c_str(), 1);
  RegKey::Create(Hive::CurrentUser, kCompilerKey)->SetString(kTargetFormatValue, "not an identifier");
  // The result is kept and the user's folder restored before it is checked, so the bad value stays
  // confined to this test. Registration has to report the malformed text; replacing it with a new
  // identifier and answering S_OK would fail here.
  const HRESULT hr = vm::com::RegisterServerLibrary(LibraryPath());
  setenv("VELD_HKCU_DIR", before.c_str(), 1);
  EXPECT_EQ(E_FAIL, hr);
}

// Golden programs compiled through CompileEx, their diagnostics read through the items.
struct GoldenCase {
  const char* folder;
  LONG platform;
  bool symbols;  // the case's own symbols.tbl
};
const GoldenCase kGolden[] = {
    {"semantic-after-modules", 12, false},
    {"parser-recovery", 12, false},
    {"platform-16", 16, false},
    {"platform-11-refused", 11, false},
    {"empty-program", 12, false},
    {"symbols-cr-lf-cr", 12, true},
};

TEST_F(Component, GoldenProgramsGiveTheirDiagnostics) {
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.folder);
    // A new compiler for each case, since the platform and the symbol table loaded for one case
    // are settings that would carry over to the next.
    compiler_ = Create();
    ASSERT_TRUE(compiler_);
    const fs::path folder = fs::path(VORNC_GOLDEN_DIR) / c.folder;
    EXPECT_EQ(S_OK, compiler_->put_Platform(c.platform));  // also for the refused platforms
    if (c.symbols) {
      EXPECT_EQ(S_OK, compiler_->LoadSymbolTable(In((folder / "symbols.tbl").string())));
    }
    // The check at the end of the loop reads the presence of this file as proof that code was
    // written, so the folder must not hold a program.bin from before.
    const fs::path object = vm::testing::MakeTempFolder("obj") / "program.bin";
    EXPECT_EQ(S_OK, CompileEx(ReadText(folder / "program.vrn"), object.string()));
    std::string expected = ReadText(folder / "expected-diagnostics.txt");
    // The expected file ends with an "exit" line that belongs to the command-line compiler and
    // that the component has no counterpart for. The last occurrence is cut off with all that
    // follows it; without one, rfind gives npos and the text stays whole.
    expected = expected.substr(0, expected.rfind("exit "));
    EXPECT_EQ(expected, Diagnostics());
    LONG count = 0;
    compiler_->get_DiagnosticCount(&count);
    // The capital letter and the space matter: "Error " occurs in front of an error's code, while
    // the totals line says "errors" in lower case and does not match. A program with warnings
    // alone therefore counts as one that writes its file.
    bool hasError = expected.find("Error ") != std::string::npos;
    EXPECT_EQ(!hasError, fs::exists(object));
  }
}

TEST_F(Component, ARefusedPlatformGivesOneErrorAndNoFile) {
  // Setting the platform succeeds even for one that is refused; the refusal comes from the
  // compilation, as a diagnostic.
  EXPECT_EQ(S_OK, compiler_->put_Platform(11));
  const fs::path object = vm::testing::MakeTempFolder("obj") / "program.bin";
  EXPECT_EQ(S_OK, CompileEx("Dim a As Integer\na = 1\n", object.string()));
  EXPECT_EQ("Error 2333 - This platform does not support Vorn\n1 errors and 0 warnings\n", Diagnostics());
  EXPECT_FALSE(fs::exists(object));
  // The same compiler and the same path are used again: the refusal must not stick, and the new
  // compilation's diagnostics must replace the old error rather than follow it.
  EXPECT_EQ(S_OK, compiler_->put_Platform(12));
  EXPECT_EQ(S_OK, CompileEx("Dim a As Integer\na = 1\n", object.string()));
  EXPECT_EQ("0 errors and 0 warnings\n", Diagnostics());
  const std::string bytes = ReadText(object);
  ASSERT_GE(bytes.size(), 12u);
  // Word 2: the platform in the high half, the format 13 in the low half.
  EXPECT_EQ(std::string("\x0D\x00\x0C\x00", 4), bytes.substr(8, 4));
}

TEST_F(Component, ItemsAreValidUntilTheNextCall) {
  EXPECT_EQ(S_OK, CompileEx("Dim a As Integer\nb = 1\n"));
  LONG count = 0;
  ASSERT_EQ(S_OK, compiler_->get_DiagnosticCount(&count));
  ASSERT_GT(count, 0);
  ComPtr<IMTDiagnostic> last;
  // A pointer that is not null to begin with, so the null found afterwards proves that the failing
  // call wrote it. It is not to be followed.
  IMTDiagnostic* none = reinterpret_cast<IMTDiagnostic*>(1);
  // Valid indexes run from 0 to count - 1, so count itself is the first one refused; -1 below
  // tries the other side.
  EXPECT_EQ(E_FAIL, compiler_->get_Diagnostic(count, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_FAIL, compiler_->get_Diagnostic(-1, &none));
  ASSERT_EQ(S_OK, compiler_->get_Diagnostic(count - 1, last.ReleaseAndGetAddressOf()));
  LONG value = 0;
  EXPECT_EQ(S_OK, last->get_Code(&value));
  // The reserved property fails even on an item that is still valid, so this says nothing about
  // the item's age.
  EXPECT_EQ(E_FAIL, last->get_Reserved(&value));

  // The next compilation makes the item stale. Its object stays alive through the reference held
  // in last, but each property now answers E_FAIL, and the text comes back null.
  EXPECT_EQ(S_OK, CompileEx("Task T\nEnd Task\n", {}, false));
  BSTR text = nullptr;
  EXPECT_EQ(E_FAIL, last->get_Code(&value));
  EXPECT_EQ(E_FAIL, last->get_Text(&text));
  EXPECT_EQ(nullptr, text);

  ComPtr<IMTModule> module;
  ASSERT_EQ(S_OK, compiler_->get_Module(0, module.ReleaseAndGetAddressOf()));
  EXPECT_EQ(S_OK, module->get_Kind(&value));
  // Loading a symbol table ends the validity of items just as a compilation does: the module read
  // a moment ago no longer answers.
  EXPECT_EQ(S_OK, compiler_->LoadSymbolTable(In((fs::path(VORNC_GOLDEN_DIR) / "symbols-cr-lf-cr" / "symbols.tbl").string())));
  EXPECT_EQ(E_FAIL, module->get_Kind(&value));
  EXPECT_EQ(E_FAIL, compiler_->LoadSymbolTable(In("/no/such/table.tbl")));
  EXPECT_EQ(E_FAIL, compiler_->get_Module(0, module.ReleaseAndGetAddressOf()));  // the load replaced the tree
}

// The command prompt compiles what is typed as one line: 10,000 Subs each calling the next,
// declared after it, and deep brackets, compile in the hosting process without ending it.
TEST_F(Component, ALineOfSubsEachCallingTheNextCompiles) {
  // The line starts "S0 : Sub S0() : S1 : End Sub : Sub S1() : S2 : End Sub" and goes on up to
  // S9999, which calls S10000. That last Sub is added after the loop and prints a 1 inside 4000
  // nested brackets, so long call chains and deep expressions are tried in one compilation.
  std::string line = "S0";
  for (int i = 0; i < 10000; ++i) line += " : Sub S" + std::to_string(i) + "() : S" + std::to_string(i + 1) + " : End Sub";
  line += " : Sub S10000() : Print " + std::string(4000, '(') + "1" + std::string(4000, ')') + " : End Sub";
  const fs::path object = vm::testing::MakeTempFolder("obj") / "line.bin";
  EXPECT_EQ(S_OK, compiler_->Compile(VARIANT_TRUE, In(line), In(object.string())));
  EXPECT_EQ("0 errors and 0 warnings\n", Diagnostics());
  EXPECT_TRUE(fs::exists(object));
}

TEST_F(Component, ModulesOfTheLastProgram) {
  const char* program =
      "Dim a As Integer\n"  // 1
      "Task Feeder\n"       // 2
      "  Dim f As Integer\n"
      "  Sub Advance()\n"   // 4
      "  End Sub\n"
      "End Task\n"          // 6
      "Event Tick\n"        // 7
      "End Event\n"
      "Startup\n"           // 9
      "End Startup\n"
      "Function Twice(ByVal n As Integer) As Integer\n"  // 11
      "  Twice = n * 2\n"
      "End Function\n";
  // Before any compilation the count is a plain 0 with S_OK, not a failure.
  LONG count = -1;
  EXPECT_EQ(S_OK, compiler_->get_ModuleCount(&count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(S_OK, CompileEx(program, {}, false));
  ASSERT_EQ(S_OK, compiler_->get_ModuleCount(&count));
  struct Expected {
    LONG kind;
    const char* name;
    LONG start;
    LONG end;
  };
  const Expected expected[] = {{6, "Feeder", 2, 6}, {4, "Advance", 4, 5}, {7, "Tick", 7, 8}, {12, "Startup", 9, 10},
                               {5, "Twice", 11, 13}};
  ASSERT_EQ(static_cast<LONG>(std::size(expected)), count);
  for (LONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IMTModule> m;
    ASSERT_EQ(S_OK, compiler_->get_Module(i, m.ReleaseAndGetAddressOf()));
    ComPtr<IMTModule2> m2;
    // The line numbers are read through IMTModule2, so the module has to be asked for that
    // interface first.
    ASSERT_EQ(S_OK, m.As(&m2));
    LONG kind = 0, start = 0, end = 0;
    BSTR name = nullptr;
    EXPECT_EQ(S_OK, m2->get_Kind(&kind));
    EXPECT_EQ(S_OK, m2->get_Name(&name));
    EXPECT_EQ(S_OK, m2->get_StartLine(&start));
    EXPECT_EQ(S_OK, m2->get_EndLine(&end));
    EXPECT_EQ(expected[i].kind, kind);
    EXPECT_EQ(expected[i].name, vm::com::BstrView(name));
    EXPECT_EQ(expected[i].start, start);
    EXPECT_EQ(expected[i].end, end);
    SysFreeString(name);
  }
  IMTModule* none = nullptr;
  EXPECT_EQ(E_FAIL, compiler_->get_Module(count, &none));
}

TEST_F(Component, EnclosingModuleCountsLinesFromOne) {
  const char* program =
      "Dim a As Integer\n"  // 1
      "Task Feeder\n"       // 2
      "  Dim f As Integer\n"  // 3
      "  f = a\n"           // 4
      "End Task\n";         // 5
  EXPECT_EQ(S_OK, CompileEx(program, {}, false));
  struct Case {
    LONG line;
    const char* name;
    HRESULT hr;
    const char* result;
  } cases[] = {
      {3, "", S_OK, "Feeder"},       {4, "a", S_OK, "ParentTask"}, {4, "f", S_OK, "Feeder"},
      {1, "", S_OK, "ParentTask"},   {4, "nothing", S_FALSE, "nothing"}, {40, "", S_FALSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The argument goes in as the word and comes out as the module's name. It must be a real BSTR
    // because the method may replace it; whichever text it holds after the call is freed once,
    // below.
    BSTR name = vm::com::AllocBstr(c.name);
    EXPECT_EQ(c.hr, compiler_->GetEnclosingModule(c.line, &name));
    EXPECT_EQ(c.result, vm::com::BstrView(name));
    SysFreeString(name);
  }
}

// The editor's queries count lines from 0 and answer a 0-based declaration line.
TEST_F(Component, SymbolQueriesCountLinesFromZero) {
  const char* program =
      "Dim a As Integer\n"       // 0
      "Task Feeder\n"            // 1
      "  Dim feed As Integer\n"  // 2
      "  feed = a\n"             // 3
      "End Task\n";              // 4
  ASSERT_EQ(S_OK, CompileEx(program, {}, false));
  struct Info {
    HRESULT hr;
    std::string declaration;
    LONG line, position, classAndFlags;
  };
  // Gathers the result code and all four answers of one query, so that each expectation can be
  // read on its own. The declaration is copied before its BSTR is freed.
  auto info = [&](const char* expression, LONG line) {
    Info out{};
    BSTR declaration = nullptr;
    out.hr = compiler_->GetSymbolInfo(In(expression), line, &declaration, &out.line, &out.position, &out.classAndFlags);
    out.declaration = std::string(vm::com::BstrView(declaration));
    SysFreeString(declaration);
    return out;
  };
  Info feed = info("feed", 3);
  EXPECT_EQ(S_OK, feed.hr);
  EXPECT_EQ("Dim feed As Integer", feed.declaration);
  EXPECT_EQ(2, feed.line);
  EXPECT_EQ(0x40003, feed.classAndFlags);  // a Variable, flagged as one
  EXPECT_EQ(S_FALSE, info("feed", 0).hr);  // the task's variable is not seen outside it
  // A built-in word the program does not declare: its usage, with no line.
  Info print = info("Print", 3);
  EXPECT_EQ(S_OK, print.hr);
  EXPECT_EQ("Print [#<terminal>] [<output-expression> [, ...]]", print.declaration);
  EXPECT_EQ(-1, print.line);
  EXPECT_EQ(-1, print.position);
  EXPECT_EQ(0, print.classAndFlags);

  // Runs one list query, checks its result code and returns the text. The call is passed in as a
  // function because the queries take different arguments but share the last one, the BSTR they
  // fill.
  auto list = [&](HRESULT expected, auto call) {
    vm::com::Bstr out;
    EXPECT_EQ(expected, call(out.ReleaseAndGetAddressOf()));
    return out.Str();
  };
  // The prefix is matched without regard to case: "pr" finds Print.
  EXPECT_EQ("Keyword,Print\n", list(S_OK, [&](BSTR* out) { return compiler_->GetSymbolList(3, 1, In("pr"), out); }));
  EXPECT_EQ("Variable,Dim feed As Integer\n",
            list(S_OK, [&](BSTR* out) { return compiler_->GetSymbolList(3, 1, In("fe"), out); }));
  EXPECT_EQ("", list(S_FALSE, [&](BSTR* out) { return compiler_->GetSymbolList(0, 1, In("fe"), out); }));
  EXPECT_EQ("Variable,Dim feed As Integer\n",
            list(S_OK, [&](BSTR* out) { return compiler_->GetMembers(0, In("Feeder::"), out); }));
  EXPECT_EQ("", list(S_FALSE, [&](BSTR* out) { return compiler_->GetMembers(0, In("Feeder."), out); }));
  EXPECT_EQ("", list(S_FALSE, [&](BSTR* out) { return compiler_->GetMembers(0, nullptr, out); }));
  EXPECT_EQ(E_POINTER, compiler_->GetSymbolList(0, 1, nullptr, nullptr));
}

TEST_F(Component, FormattedProgramAndPredefinedText) {
  const fs::path folder = fs::path(VORNC_GOLDEN_DIR) / "symbols-cr-lf-cr";
  ASSERT_EQ(S_OK, compiler_->LoadSymbolTable(In((folder / "symbols.tbl").string())));
  EXPECT_EQ(S_OK, CompileEx(ReadText(folder / "program.vrn"), {}, false));
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, compiler_->GetFormattedProgram(&text));
  std::string expected = ReadText(folder / "expected-format.txt");
  // The expected file closes with the totals line of the command-line compiler, which is no part
  // of the formatted program, so the text is cut where that line begins.
  expected = expected.substr(0, expected.find("0 errors and"));
  EXPECT_EQ(expected, vm::com::BstrView(text));
  SysFreeString(text);

  // After an error the text is empty.
  EXPECT_EQ(S_OK, CompileEx(ReadText(folder / "program.vrn")));
  ASSERT_EQ(S_OK, compiler_->GetFormattedProgram(&text));
  EXPECT_EQ("", vm::com::BstrView(text));
  SysFreeString(text);

  // The predefined text declares what the program uses, parsed again by every compilation.
  EXPECT_EQ(S_OK, compiler_->AddPredefinedText(0, In("Dim x As Integer")));
  EXPECT_EQ(S_OK, compiler_->AddPredefinedText(1, In("Dim y As Integer")));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(S_OK, CompileEx("x = 1\ny = x\n"));
    EXPECT_EQ("0 errors and 0 warnings\n", Diagnostics());
  }
  EXPECT_EQ(S_OK, compiler_->AddPredefinedText(0, nullptr));
  EXPECT_EQ(S_OK, CompileEx("x = 1\n"));
  EXPECT_EQ("Error 2304 - Identifier 'x' not found on line 1\n1 errors and 0 warnings\n", Diagnostics());
}

// A compilation to code lets go of statements, locals and instructions as it goes; the editor's
// queries after it still answer from the whole tree of that compilation, made under the settings
// it ran with, and the items read before them stay valid.
class ComponentTreeAfterCode : public Component {
 protected:
  // The numbers at the right count from 0, as the symbol queries do. Module ranges,
  // enclosing-module queries and diagnostics count from 1, so Work is marked 7 here and listed as
  // 8-15. Changing a line means changing kExpectedAnswers, where lines, positions and the
  // formatted text all depend on it.
  static constexpr const char* kProgram =
      "Option 25 = 1\n"                              // 0
      "Structure Point\n"                            // 1
      "  x As Integer\n"                             // 2
      "  y As Integer\n"                             // 3
      "End Structure\n"                              // 4
      "Dim origin As Point, counter As Integer\n"    // 5
      "Work 2\n"                                     // 6
      "Sub Work(ByVal count As Integer)\n"           // 7
      "  Dim index As Integer, total As Integer\n"   // 8
      "  Dim unused As Integer\n"                    // 9
      "  For index = 1 To count\n"                   // 10
      "    total = total + index * 2\n"              // 11
      "  Next index\n"                               // 12
      "  counter = counter + total + origin.x\n"     // 13
      "End Sub\n"                                    // 14
      "Function Twice(ByVal n As Integer) As Integer\n" // 15
      "  Dim doubled As Integer\n"                   // 16
      "  doubled = n * 2\n"                          // 17
      "  Twice = doubled\n"                          // 18
      "End Function\n"                               // 19
      "Task Feeder\n"                                // 20
      "  Dim feed As Integer\n"                      // 21
      "  feed = Twice(counter) + predefined\n"       // 22
      "End Task\n";                                  // 23

  // Every query's answer on the program, one line or list each.
  std::string Answers() {
    std::ostringstream out;
    LONG count = -1;
    EXPECT_EQ(S_OK, compiler_->get_ModuleCount(&count));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMTModule> m;
      ComPtr<IMTModule2> m2;
      if (compiler_->get_Module(i, m.ReleaseAndGetAddressOf()) != S_OK || m.As(&m2) != S_OK) {
        // Written into the text instead of ending the helper, so the comparison with the expected
        // answers shows which module was missing.
        out << "module " << i << " missing\n";
        continue;
      }
      LONG kind = 0, start = 0, end = 0;
      vm::com::Bstr name;
      EXPECT_EQ(S_OK, m2->get_Kind(&kind));
      EXPECT_EQ(S_OK, m2->get_Name(name.ReleaseAndGetAddressOf()));
      EXPECT_EQ(S_OK, m2->get_StartLine(&start));
      EXPECT_EQ(S_OK, m2->get_EndLine(&end));
      out << "module " << kind << ' ' << name.View() << ' ' << start << '-' << end << '\n';
    }
    const std::pair<const char*, LONG> infos[] = {{"index", 11}, {"unused", 11}, {"count", 10},  {"total", 13},
                                                  {"doubled", 18}, {"Twice", 22}, {"feed", 22},  {"origin", 13},
                                                  {"Work", 6},     {"index", 6},  {"predefined", 22}};
    for (const auto& [expression, line] : infos) {
      vm::com::Bstr declaration;
      LONG declarationLine = 0, position = 0, classAndFlags = 0;
      const HRESULT hr = compiler_->GetSymbolInfo(In(expression), line, declaration.ReleaseAndGetAddressOf(),
                                                  &declarationLine, &position, &classAndFlags);
      // The result code prints as a number: 0 for S_OK and 1 for S_FALSE. A name not found has an
      // empty declaration, hence the two spaces in "1  -1 -1 0". The class and flags are printed
      // in hexadecimal, 0x40003 as 40003, and the stream is set back to decimal because the next
      // line numbers go through it too.
      out << "info " << expression << '@' << line << ": " << hr << ' ' << declaration.View() << ' ' << declarationLine
          << ' ' << position << ' ' << std::hex << classAndFlags << std::dec << '\n';
    }
    for (const auto& [line, expression] : std::vector<std::pair<LONG, const char*>>{{11, "origin."}, {22, "Feeder::"}}) {
      vm::com::Bstr list;
      // The call that fills the list and the reading of the list stand in one expression. This
      // relies on the left operand of << being evaluated before the right one, which the language
      // guarantees since C++17.
      out << "members " << expression << '@' << line << ": "
          << compiler_->GetMembers(line, In(expression), list.ReleaseAndGetAddressOf()) << '\n'
          << list.View();
    }
    for (const auto& [line, prefix] : std::vector<std::pair<LONG, const char*>>{{11, "t"}, {17, "d"}, {22, "fe"}}) {
      vm::com::Bstr list;
      out << "symbols " << prefix << '@' << line << ": "
          << compiler_->GetSymbolList(line, 1, In(prefix), list.ReleaseAndGetAddressOf()) << '\n'
          << list.View();
    }
    for (const auto& [line, word] : std::vector<std::pair<LONG, const char*>>{{12, ""}, {12, "counter"}, {18, "n"}}) {
      vm::com::Bstr name(word);
      out << "enclosing " << word << '@' << line << ": " << compiler_->GetEnclosingModule(line, name.ReleaseAndGetAddressOf());
      out << ' ' << name.View() << '\n';
    }
    vm::com::Bstr formatted;
    EXPECT_EQ(S_OK, compiler_->GetFormattedProgram(formatted.ReleaseAndGetAddressOf()));
    out << "formatted:\n" << formatted.View();
    return out.str();
  }

  void SetUp() override {
    Component::SetUp();
    // A failed assertion in the base SetUp returns from that function alone. Without this test the
    // next line would go on and call through a compiler_ that may be null.
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, compiler_->AddPredefinedText(0, In("Dim predefined As Integer")));
  }
};

TEST_F(ComponentTreeAfterCode, QueriesAnswerFromTheWholeTree) {
  const fs::path object = vm::testing::MakeTempFolder("obj") / "program.bin";
  ASSERT_EQ(S_OK, CompileEx(kProgram, object.string()));
  ASSERT_TRUE(fs::exists(object));
  // The diagnostics and one item are taken before any query, so that the checks after the queries
  // can show that building the tree again left them untouched.
  const std::string diagnostics = Diagnostics();
  ComPtr<IMTDiagnostic> first;
  ASSERT_EQ(S_OK, compiler_->get_Diagnostic(0, first.ReleaseAndGetAddressOf()));
  const std::string answers = Answers();
  EXPECT_EQ(kExpectedAnswers, answers);
  // The diagnostics read before stay as they were, items included; the answers hold when asked again.
  EXPECT_EQ(diagnostics, Diagnostics());
  LONG line = 0;
  EXPECT_EQ(S_OK, first->get_Line(&line));
  EXPECT_EQ(answers, Answers());
}

// With an error the compilation checks each unit and lets it go: the queries still read every
// declaration, and the formatted program is empty.
TEST_F(ComponentTreeAfterCode, AProgramWithAnErrorIsQueriedWhole) {
  // Removes the declaration that SetUp added, which leaves the name predefined in Feeder
  // undeclared: the program's one error.
  ASSERT_EQ(S_OK, compiler_->AddPredefinedText(0, nullptr));
  ASSERT_EQ(S_OK, CompileEx(kProgram));
  EXPECT_EQ(
      "Warning 2303 - Variable 'unused' declared but not used on line 10\n"
      "Warning 2303 - Task 'Feeder' declared but not used on line 21\n"
      "Error 2304 - Identifier 'predefined' not found in 'Twice(counter) + predefined' on line 23\n"
      "1 errors and 2 warnings\n",
      Diagnostics());
  std::string expected = kExpectedAnswers;
  const std::string found = "info predefined@22: 0 Dim predefined As Integer 0 15 40003\n";
  // The expected answers are the ones of the correct program with two changes: this name is not
  // found, and nothing follows the "formatted:" heading. The replaced line must stay letter for
  // letter the same as in kExpectedAnswers, because a search that finds nothing gives npos and
  // replace then throws.
  expected.replace(expected.find(found), found.size(), "info predefined@22: 1  -1 -1 0\n");
  expected.erase(expected.find("formatted:\n") + std::string_view("formatted:\n").size());
  EXPECT_EQ(expected, Answers());
}

// A program of many chunks of text (each packed on its own while the tree is let go): the tree
// made again reads every one of them, in order.
TEST_F(Component, ALongProgramIsQueriedWholeAfterItsCode) {
  constexpr int kSubs = 3000;
  std::string program;
  for (int i = 0; i < kSubs; ++i) {
    const std::string n = std::to_string(i);
    program += "Sub S" + n + "()\n  Dim local" + n + " As Integer\n  local" + n + " = " + n + "\nEnd Sub\n";
  }
  // Each Sub takes 50 characters plus 4 for each digit of its number, 193,560 in all. The check
  // guards the test's purpose: a shorter program might no longer spread over many chunks.
  ASSERT_GT(program.size(), 150'000u);
  ASSERT_EQ(S_OK, CompileEx(program));
  LONG count = 0;
  ASSERT_EQ(S_OK, compiler_->get_ModuleCount(&count));
  EXPECT_EQ(kSubs, count);
  for (const int i : {0, 1234, kSubs - 1}) {
    SCOPED_TRACE(i);
    const LONG line = 4 * i + 2;  // the assignment, counted from 0
    vm::com::Bstr declaration;
    LONG declarationLine = 0, position = 0, classAndFlags = 0;
    const std::string name = "local" + std::to_string(i);
    EXPECT_EQ(S_OK, compiler_->GetSymbolInfo(In(name), line, declaration.ReleaseAndGetAddressOf(), &declarationLine,
                                             &position, &classAndFlags));
    EXPECT_EQ("Dim " + name + " As Integer", declaration.View());
    EXPECT_EQ(line - 1, declarationLine);
    vm::com::Bstr module;
    EXPECT_EQ(S_OK, compiler_->GetEnclosingModule(line + 1, module.ReleaseAndGetAddressOf()));
    EXPECT_EQ("S" + std::to_string(i), module.View());
  }
}

// A setting changed after the compilation does not change the tree the queries read: the
// predefined text replaced, the optimisation level or the platform set.
TEST_F(ComponentTreeAfterCode, SettingsChangedAfterTheCompilationLeaveItsTree) {
  const std::vector<std::function<HRESULT()>> changes = {
      [&] { return compiler_->AddPredefinedText(0, In("Dim other As Integer")); },
      [&] { return compiler_->put_OptimisationLevel(0); },
      [&] { return compiler_->put_Platform(12); },
      [&] { return compiler_->SaveOptions(); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // Set again in each round because the first change replaces it. Without this the later
    // compilations would not know the name predefined and would fail for a reason that has nothing
    // to do with the change being tried.
    ASSERT_EQ(S_OK, compiler_->AddPredefinedText(0, In("Dim predefined As Integer")));
    ASSERT_EQ(S_OK, CompileEx(kProgram));
    // The change comes between the compilation and the queries: the answers must show the program
    // as it was compiled, not as it would compile under the new setting.
    ASSERT_EQ(S_OK, changes[i]());
    EXPECT_EQ(kExpectedAnswers, Answers());
  }
}

TEST_F(Component, KeywordListsForColouring) {
  const fs::path table = fs::path(VORNC_GOLDEN_DIR) / "symbols-cr-lf-cr" / "symbols.tbl";
  ASSERT_EQ(S_OK, compiler_->LoadSymbolTable(In(table.string())));
  auto lists = [&] {
    // The array is indexed from 0 while the comments count the lists from 1: list 6 is words[5].
    // Each list arrives as one text with an entry per line and is split here, so entries of
    // several words, such as "End If", stay whole.
    std::array<vm::com::Bstr, 6> out;
    EXPECT_EQ(S_OK, compiler_->GetKeywordLists(out[0].ReleaseAndGetAddressOf(), out[1].ReleaseAndGetAddressOf(),
                                               out[2].ReleaseAndGetAddressOf(), out[3].ReleaseAndGetAddressOf(),
                                               out[4].ReleaseAndGetAddressOf(), out[5].ReleaseAndGetAddressOf()));
    std::array<std::vector<std::string>, 6> words;
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::istringstream in(out[i].Str());
      for (std::string w; std::getline(in, w);) words[i].push_back(w);
    }
    return words;
  };
  auto has = [](const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  auto words = lists();
  EXPECT_TRUE(has(words[0], "Print"));
  EXPECT_TRUE(has(words[0], "If"));
  EXPECT_TRUE(has(words[0], "_pi"));
  EXPECT_TRUE(has(words[0], "ParentTask"));
  EXPECT_FALSE(has(words[0], "Else"));
  EXPECT_FALSE(has(words[0], "And"));
  // Lists 2 and 3 run in parallel: line n of one opens what line n of the other continues or ends.
  ASSERT_EQ(words[1].size(), words[2].size());
  // Both words have to stand at the same index; finding each somewhere in its list is not enough.
  // Else occurs on both sides, closing If in one pair and opening EndIf in another.
  auto paired = [&](const std::string& open, const std::string& close) {
    for (std::size_t i = 0; i < words[1].size(); ++i)
      if (words[1][i] == open && words[2][i] == close) return true;
    return false;
  };
  for (const auto& [open, close] : std::vector<std::pair<std::string, std::string>>{
           {"If", "Else"}, {"ElseIf", "End If"}, {"Else", "EndIf"}, {"Select Case", "End Select"},
           {"While", "Wend"}, {"Repeat", "Until"}, {"Loop", "Endl"}, {"For", "Next"}, {"With", "End With"},
           {"Structure", "End Structure"}}) {
    EXPECT_TRUE(paired(open, close)) << open << " / " << close;
  }
  EXPECT_TRUE(has(words[3], "And") && has(words[3], "::") && has(words[3], "IIf") && has(words[3], "->"));
  EXPECT_EQ((std::vector<std::string>{"'", "Rem"}), words[4]);
  EXPECT_TRUE(has(words[5], "MOVE"));  // commands and events in upper case by default
  EXPECT_TRUE(has(words[5], "ESTOP"));
  // The first compilation clears the built-in names' keyword mark: they fall to list 6.
  EXPECT_EQ(S_OK, CompileEx("", {}, false));
  words = lists();
  EXPECT_FALSE(has(words[0], "_pi"));
  EXPECT_TRUE(has(words[5], "_pi"));
  // A compilation to code lets go of its program after it, not of the names listed.
  ASSERT_EQ(S_OK, CompileEx("Dim counter As Integer\nTask Feeder\n  counter = 1\nEnd Task\nRun Feeder\n"));
  // Compared with the lists taken after the first compilation, so a second one must change
  // nothing: no word lost with the program's tree, and neither counter nor Feeder added.
  EXPECT_EQ(words, lists());
}

TEST_F(Component, OptionsAndUnusedSlots) {
  // The levels accepted run from 0 to 4; both ends are tried, and the nearest value beyond each
  // must be refused.
  EXPECT_EQ(S_OK, compiler_->put_OptimisationLevel(0));
  EXPECT_EQ(S_OK, compiler_->put_OptimisationLevel(4));
  EXPECT_EQ(E_FAIL, compiler_->put_OptimisationLevel(5));
  EXPECT_EQ(E_FAIL, compiler_->put_OptimisationLevel(-1));
  BSTR list = nullptr;
  EXPECT_EQ(S_OK, compiler_->GetOptionList(&list));
  EXPECT_NE(std::string::npos, vm::com::BstrView(list).find("Optimisation level;"));
  SysFreeString(list);
  EXPECT_EQ(S_OK, compiler_->SaveOptions());
  EXPECT_EQ(E_NOTIMPL, compiler_->Reserved1(0, 0));
  EXPECT_EQ(E_NOTIMPL, compiler_->Reserved2(0, 0));
  EXPECT_EQ(E_NOTIMPL, compiler_->Reserved3(0));
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(S_OK, compiler_.As(&support));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IMTCompiler2::kIid));
  // The other interfaces, IDispatch among them, must be reachable from the same object. Each one
  // obtained is released at the end of its round.
  for (const IID& iid : {IMTCompiler::kIid, IMTCompiler3::kIid, IMTCompiler4::kIid, IID_IDispatch}) {
    ComPtr<IUnknown> other;
    EXPECT_EQ(S_OK, compiler_->QueryInterface(iid, other.ReleaseAndGetVoidAddress()));
  }
}

TEST_F(Component, LateBoundCalls) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, compiler_.As(&dispatch));
  auto id = [&](const char* name) {
    // Starts as the unknown identifier, so that a lookup that fails without writing does not pass
    // on a stray number to the call.
    DISPID d = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, vm::com::GetIDOfName(dispatch.Get(), name, &d)) << name;
    return d;
  };
  vm::com::Variant result;
  ASSERT_EQ(S_OK, vm::com::GetProperty(dispatch.Get(), id("TargetFormat"), &result));
  EXPECT_EQ(13, result.lVal);
  // The values stand in the order in which CompileEx declares its parameters. The owned array
  // keeps the texts alive, while args holds bare VARIANT structures that free nothing, so owned
  // has to outlive the call.
  const vm::com::Variant owned[] = {vm::com::Variant(true), vm::com::Variant("x = 1"), vm::com::Variant(""),
                                     vm::com::Variant(LONG(0))};
  std::vector<VARIANT> args(std::begin(owned), std::end(owned));
  ASSERT_EQ(S_OK, vm::com::CallMethod(dispatch.Get(), id("CompileEx"), args, nullptr));
  ASSERT_EQ(S_OK, vm::com::GetProperty(dispatch.Get(), id("DiagnosticCount"), &result));
  EXPECT_EQ(1, result.lVal);
  // Diagnostic is a property with a parameter: the index travels as a one-element argument list,
  // changed in place for the second request.
  std::vector<VARIANT> index = {VARIANT{}};
  index[0].vt = VT_I4;
  index[0].lVal = 0;
  vm::com::Variant item;
  ASSERT_EQ(S_OK, vm::com::GetProperty(dispatch.Get(), id("Diagnostic"), &item, index));
  ASSERT_EQ(VT_DISPATCH, item.vt);
  DISPID code = DISPID_UNKNOWN;
  ASSERT_EQ(S_OK, vm::com::GetIDOfName(item.pdispVal, "Code", &code));
  ASSERT_EQ(S_OK, vm::com::GetProperty(item.pdispVal, code, &result));
  EXPECT_EQ(2304, result.lVal);
  // The program gave one diagnostic, so index 1 is the first past the end and must fail through
  // IDispatch as well.
  index[0].lVal = 1;
  EXPECT_NE(S_OK, vm::com::GetProperty(dispatch.Get(), id("Diagnostic"), &item, index));

  // The editor's queries write their answers into by-reference arguments.
  BSTR list = nullptr;
  // ByRef passes the address of the local variable, and the query stores a new BSTR there. The
  // local owns it after the call and frees it.
  const vm::com::Variant listArgs[] = {vm::com::Variant(LONG(0)), vm::com::Variant(LONG(1)), vm::com::Variant("pr"),
                                       vm::com::Variant::ByRef(VT_BSTR, &list)};
  ASSERT_EQ(S_OK, vm::com::CallMethod(dispatch.Get(), id("GetSymbolList"), listArgs));
  EXPECT_EQ("Keyword,Print\n", vm::com::BstrView(list));
  SysFreeString(list);
  BSTR declaration = nullptr;
  // The starting values differ from the answers expected, -1 for the line and 0 for the class and
  // flags, so an argument that was not written back would be noticed.
  LONG line = 0, position = 0, classAndFlags = 1;
  const vm::com::Variant infoArgs[] = {vm::com::Variant("Print"), vm::com::Variant(LONG(0)),
                                       vm::com::Variant::ByRef(VT_BSTR, &declaration),
                                       vm::com::Variant::ByRef(VT_I4, &line), vm::com::Variant::ByRef(VT_I4, &position),
                                       vm::com::Variant::ByRef(VT_I4, &classAndFlags)};
  ASSERT_EQ(S_OK, vm::com::CallMethod(dispatch.Get(), id("GetSymbolInfo"), infoArgs));
  EXPECT_EQ("Print [#<terminal>] [<output-expression> [, ...]]", vm::com::BstrView(declaration));
  EXPECT_EQ(-1, line);
  EXPECT_EQ(0, classAndFlags);
  SysFreeString(declaration);
}

}  // namespace
}  // namespace vm::compiler::com
