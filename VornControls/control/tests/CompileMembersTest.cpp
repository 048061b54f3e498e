// Programs compiled through the controller control: against a recording compiler registered for a
// version, once against the compiler component itself, and the controller's compiler settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "ControllerReplies.h"
#include "ScriptedControlTest.h"
#include "VornCompiler/MTCompilerInterfaces.h"
#include "VornControls/tools/testing/RecordingCompiler.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Guid.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
using profile::Hive;
using profile::RegKey;

constexpr CLSID kRecordingClass = com::MakeGuid("5E0C2A51-7D1B-4C8E-9A11-3F2B6D7C8E01");
constexpr CLSID kPlainClass = com::MakeGuid("5E0C2A51-7D1B-4C8E-9A11-3F2B6D7C8E02");
constexpr CLSID kUserClass = com::MakeGuid("5E0C2A51-7D1B-4C8E-9A11-3F2B6D7C8E03");
// Each version number has a class of its own, so the class a compile reaches shows which registry
// value was read. Version 3, used further down, is given no value here and so stands for a version
// nobody registered.
constexpr SHORT kRecordingVersion = 77;
constexpr SHORT kPlainVersion = 78;
constexpr SHORT kUserClassVersion = 79;

// Binary mode keeps "\r\n" as two characters, so texts can be compared byte for byte. A file that
// cannot be opened gives an empty string, so a missing log shows up as a failed comparison.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A compiler that offers only the first compiler interface, recording through another.
class PlainCompiler : public com::ComObject<PlainCompiler, IMTCompiler> {
public:
    // Only the calls the tests look at are passed on to inner, whose calls list then shows what
    // this object was asked to do. The rest answer E_NOTIMPL, and the compile for version 78 still
    // has to end in S_OK.
    explicit PlainCompiler(RecordingCompiler* inner) : m_inner(inner) {}
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_TargetFormat(LONG* f) override { return m_inner->get_TargetFormat(f); }
    HRESULT Compile(VARIANT_BOOL g, BSTR s, BSTR o) override { return m_inner->Compile(g, s, o); }
    HRESULT LoadSymbolTable(BSTR p) override { return m_inner->LoadSymbolTable(p); }
    HRESULT put_Platform(LONG p) override { return m_inner->put_Platform(p); }
    HRESULT put_OptimisationLevel(LONG) override { return E_NOTIMPL; }
    HRESULT get_Diagnostic(LONG i, IMTDiagnostic** d) override { return m_inner->get_Diagnostic(i, d); }
    HRESULT get_Module(LONG, IMTModule**) override { return E_NOTIMPL; }
    HRESULT GetKeywordLists(BSTR*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    // Passed on because the log's closing line needs the count; with no diagnostics set it gives
    // "0 Error(s) and 0 Warning(s)."
    HRESULT get_DiagnosticCount(LONG* c) override { return m_inner->get_DiagnosticCount(c); }
    HRESULT get_ModuleCount(LONG*) override { return E_NOTIMPL; }

private:
    com::ComPtr<RecordingCompiler> m_inner;
};

// Hands out one compiler object to every creation.
class OneObjectFactory final : public com::ComObject<OneObjectFactory, IClassFactory> {
public:
    // As the object exists before any creation, a test can set its diagnostics first and read its
    // recorded calls afterwards.
    explicit OneObjectFactory(IUnknown* object) : m_object(object) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // Counted before the interface is asked for, so a creation whose QueryInterface fails
        // counts as well.
        ++creations;
        // QueryInterface takes the reference that the caller of CreateInstance later releases.
        return m_object->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    int creations = 0;

private:
    com::ComPtr<IUnknown> m_object;
};

// Links a version number to a recorder in three steps: the registry value named by the version
// gives a class identifier, the process's class table gives the factory for it, and the factory
// hands out the recorder held by the fixture. Tests set up the recorder, compile through the
// control, then compare recorded calls, files and results.
class CompileMembersTest : public ScriptedControlTest {
protected:
    void SetUp() override {
        ScriptedControlTest::SetUp();
        folder = vm::testing::MakeTempFolder("compile");
        // Starts each test without the tables an earlier one may have left in the user's
        // configuration folder.
        fs::remove_all(vm::sys::UserConfigFolder() / "ControllerTables");
        Register(kRecordingClass, kRecordingVersion, recordingFactory.Get(), &m_cookies[0]);
        Register(kPlainClass, kPlainVersion, plainFactory.Get(), &m_cookies[1]);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a test compiles it. Binary mode matters, since the source is later compared as
        // "Print 1\r\n".
        std::ofstream(Path("prog.mnt"), std::ios::binary) << "Print 1\r\n";
    }
    void TearDown() override {
        // Ends the registrations made in SetUp, so that the process's class table does not keep
        // this test's factories for the next one.
        for (DWORD cookie : m_cookies) CoRevokeClassObject(cookie);
    }
    static void Register(REFCLSID clsid, SHORT version, IClassFactory* factory, DWORD* cookie) {
        // REGCLS_MULTIPLEUSE lets one registration serve any number of creations, which tests that
        // compile several times need. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_EQ(S_OK, CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie));
        SetCompilerValue(version, clsid);
    }
    static void SetCompilerValue(SHORT version, REFCLSID clsid) {
        const auto key = RegKey::Create(Hive::CurrentUser, compiler::com::kCompilerKey);
        ASSERT_TRUE(key);
        // The value's name is the version in decimal and its text is the class identifier, so
        // version 77 is looked up under "77".
        ASSERT_TRUE(key->SetString(std::to_string(version), com::GuidToString(clsid)));
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    // The defaults come back in the recorded calls: target 12 as put_Platform(12) and flags 5 as
    // the last argument of CompileEx. The symbol table path is only a name here; no test of this
    // fixture creates table.stb.
    HRESULT Offline(const std::string& source, const std::string& object, SHORT version, LONG flags = 5,
                    SHORT target = 12) {
        return Call("DoCompileVornProgramOffline", {Variant(source), Variant(object), Variant(target), Variant(version),
                                                    Variant(Path("table.stb")), Variant(flags)});
    }

    fs::path folder;
    // Members are initialised in the order they are declared, so each recorder must stand before
    // the compiler or factory built from it. Moved below them, it would still be unconstructed
    // when they read it.
    com::ComPtr<RecordingCompiler> recording = com::MakeObject<RecordingCompiler>();
    com::ComPtr<RecordingCompiler> plainInner = com::MakeObject<RecordingCompiler>();
    com::ComPtr<PlainCompiler> plain = com::MakeObject<PlainCompiler>(plainInner.Get());
    com::ComPtr<OneObjectFactory> recordingFactory = com::MakeObject<OneObjectFactory>(recording->GetUnknown());
    // The cast goes through IMTCompiler to name one definite IUnknown of the object for the
    // factory to query.
    com::ComPtr<OneObjectFactory> plainFactory =
        com::MakeObject<OneObjectFactory>(static_cast<IUnknown*>(static_cast<IMTCompiler*>(plain.Get())));

private:
    DWORD m_cookies[2] = {};
};

TEST_F(CompileMembersTest, WarningsAloneCompileAndAreLoggedBesideTheObjectFile) {
    recording->diagnostics = {{3001, 7, "Variable 'x' is never used", false}, {3002, 0, "Implicit type", false}};
    const std::string object = Path("prog.mex");
    ASSERT_EQ(S_OK, Offline(Path("prog.mnt"), object, kRecordingVersion));
    // The order counts: platform and symbol table must be set before the compile that uses them.
    // The -1 is VARIANT_TRUE as a number.
    EXPECT_EQ((std::vector<std::string>{"put_Platform(12)", "LoadSymbolTable(" + Path("table.stb") + ")",
                                        "CompileEx(-1," + object + ",5)"}),
              recording->calls);
    EXPECT_EQ((std::vector<std::string>{"Print 1\r\n"}), recording->sources);
    EXPECT_EQ("compiled", FileText(object));
    EXPECT_EQ("Warning(3001) - Variable 'x' is never used on line 7\n"
              "Warning(3002) - Implicit type\n"
              "0 Error(s) and 2 Warning(s).\n",
              FileText(object + ".log"));
}

TEST_F(CompileMembersTest, ErrorsAreRaisedAfterTheLogIsWritten) {
    // An old log is replaced; the whole object name gets ".log" added.
    const std::string object = Path("prog.v1.mex");
    // The log is compared as a whole below, so old text kept in front of the new would fail the
    // test.
    std::ofstream(object + ".log") << "stale text that is longer than the new log\n";
    recording->diagnostics = {{2216, 3, "Expected <expression>", true}, {3001, 1, "Unused", false}};
    // One error is enough to raise 1164, which the caller sees as 0x80040200 + 0x48C = 0x8004068C.
    // The warning beside it is still logged and counted.
    EXPECT_EQ(Raised(1164), Offline(Path("prog.mnt"), object, kRecordingVersion));
    EXPECT_FALSE(fs::exists(object));
    EXPECT_EQ("Error(2216) - Expected <expression> on line 3\nWarning(3001) - Unused on line 1\n"
              "1 Error(s) and 1 Warning(s).\n",
              FileText(object + ".log"));
}

TEST_F(CompileMembersTest, ACompilerWithoutTheFlagsFormCompilesWithoutThem) {
    // The caller asks for flags 9, yet the compile succeeds and the flags are dropped without an
    // error.
    ASSERT_EQ(S_OK, Offline(Path("prog.mnt"), Path("p.mex"), kPlainVersion, 9));
    // The recording compiler shows a plain compile as the flags form with 0.
    EXPECT_EQ("CompileEx(-1," + Path("p.mex") + ",0)", plainInner->calls.back());
    // Shows that version 78 led to the plain class and not to the other registered compiler.
    EXPECT_TRUE(recording->calls.empty());
    EXPECT_EQ("0 Error(s) and 0 Warning(s).\n", FileText(Path("p.mex") + ".log"));
}

TEST_F(CompileMembersTest, FilesAndCompilersThatCannotBeHadAreRaisedBeforeCompiling) {
    // Creates a file of length zero, used after the table of cases.
    std::ofstream(Path("empty.mnt"));
    // A class the user registered for himself is not loaded in process.
    DWORD cookie = 0;
    // The class gets a working factory, so only the registry key made next can be the reason for
    // its refusal. Sharing recordingFactory means a compile that slipped through would appear in
    // recording->calls.
    Register(kUserClass, kUserClassVersion, recordingFactory.Get(), &cookie);
    ASSERT_TRUE(RegKey::Create(Hive::CurrentUser, "Software\\Classes\\CLSID\\" + com::GuidToString(kUserClass)));
    struct Case {
        const char* what;
        std::string source;
        std::string object;
        SHORT version;
        HRESULT expected;
        // Tells whether the compiler was called at all. Only the log case expects it: there the
        // compile runs first and 1063 comes from creating the log in a folder that does not exist.
        bool compiled;
    } cases[] = {
        {"missing source", Path("none.mnt"), Path("a.mex"), kRecordingVersion, Raised(1063), false},
        {"a folder as source", folder.string(), Path("a.mex"), kRecordingVersion, Raised(1063), false},
        {"version not registered", Path("prog.mnt"), Path("a.mex"), 3, Raised(1155), false},
        {"class of the user's own", Path("prog.mnt"), Path("a.mex"), kUserClassVersion, Raised(1156), false},
        {"log cannot be created", Path("prog.mnt"), Path("no/such/folder/a.mex"), kRecordingVersion, Raised(1063), true},
    };
    for (const Case& c : cases) {
        // Without this, calls recorded by one case would make the next look compiled.
        recording->calls.clear();
        EXPECT_EQ(c.expected, Offline(c.source, c.object, c.version)) << c.what;
        EXPECT_EQ(c.compiled, !recording->calls.empty()) << c.what;
    }
    // Takes away the per-user class key made above, so that it does not affect later class
    // lookups.
    RegKey::DeleteTree(Hive::CurrentUser, "Software\\Classes");
    // This cookie is local to the test, so TearDown does not know of it.
    CoRevokeClassObject(cookie);
    // An empty source reaches the compiler as an empty text.
    recording->sources.clear();
    ASSERT_EQ(S_OK, Offline(Path("empty.mnt"), Path("e.mex"), kRecordingVersion));
    EXPECT_EQ((std::vector<std::string>{""}), recording->sources);
}

TEST_F(CompileMembersTest, TheControllerGivesVersionPlatformAndSymbolTable) {
    // Item 0 of the controller's status supplies the version, and so decides which compiler class
    // is looked up; the caller passes none.
    controller->vornStatus[0] = kRecordingVersion;
    controller->files.push_back({"symbols.stb", 8, {'s', 'y', 'm'}});
    controller->cannedReplies[kFirmwareTextKeyword] = TextReply("Vorn 5.6");
    controller->cannedReplies[kControllerRecordKeyword] = ControllerRecord(0);
    f.server->platform = 12;
    ASSERT_EQ(S_OK, Call("DoCompileVornProgram", {Variant(Path("prog.mnt")), Variant(Path("c.mex")), Variant(LONG{3})}));
    ASSERT_EQ(3u, recording->calls.size());
    EXPECT_EQ("put_Platform(12)", recording->calls[0]);
    // Cuts the path out of "LoadSymbolTable(path)": the name and opening bracket take 16
    // characters, and 17 less than the whole length drops the closing bracket too.
    const std::string table = recording->calls[1].substr(16, recording->calls[1].size() - 17);
    // The table read from the controller is stored under its firmware text, "Vorn 5.6", with
    // ".stb" added.
    EXPECT_EQ("Vorn 5.6.stb", fs::path(table).filename());
    EXPECT_EQ("sym", FileText(table));
    EXPECT_EQ("CompileEx(-1," + Path("c.mex") + ",3)", recording->calls[2]);

    // The controller's reads fail before any compiler is made.
    const int creations = recordingFactory->creations;
    // Keyword 605 carries the status reads, so error 1010 strikes while the version is being
    // fetched. The unchanged creation count then shows that no compiler was asked for.
    controller->intercept = [](const ScriptedController::Request& r) -> int16_t { return r.keyword == 605 ? 1010 : 0; };
    EXPECT_EQ(Raised(1010), Call("DoCompileVornProgram", {Variant(Path("prog.mnt")), Variant(Path("c.mex")), Variant(LONG{0})}));
    EXPECT_EQ(creations, recordingFactory->creations);
    EXPECT_EQ(Raised(1127), CallUnlinked("DoCompileVornProgram", {Variant(Path("prog.mnt")), Variant(Path("c.mex")), Variant(LONG{0})}));
}

class CompilerInfoTest : public ScriptedControlTest {
protected:
    void SetUp() override {
        ScriptedControlTest::SetUp();
        f.server->platform = 12;
        // The compatibility mode is kept once written, so a key left by an earlier test would
        // decide the result of this one.
        RegKey::DeleteTree(Hive::CurrentUser, kKey);
        // Pairs of status item and value: 15 is the number of tasks, 14 the transformation codes,
        // 27 the compatibility mode and 16 the telegram setting.
        controller->vornStatus = {{15, 8}, {14, 0x20000}, {27, 5500}, {16, 1}};
        f.server->firmwareBuild = 5612;
    }
    std::optional<uint32_t> Value(const char* name) const {
        const auto key = RegKey::Open(Hive::CurrentUser, kKey);
        // A missing key and a missing value both read as nullopt, which keeps "not written" apart
        // from a written 0.
        return key ? key->GetDword(name) : std::nullopt;
    }
    // VornStatus items the controller refuses.
    void Refuse(std::set<int32_t> items) {
        // The set is captured by value because the handler runs long after Refuse has returned.
        // The check for empty words comes before words[0] is read.
        controller->intercept = [items](const ScriptedController::Request& r) -> int16_t {
            return r.keyword == 605 && !r.words.empty() && items.count(static_cast<int32_t>(r.words[0])) ? 1003 : 0;
        };
    }
    // The last part is the platform number, so it must match the 12 given to the server in SetUp.
    static constexpr const char* kKey = "Software\\Zelvane\\Compiler\\Controllers\\12";
};

TEST_F(CompilerInfoTest, TheSettingsAreWrittenAndTheCompatibilityModeOnlyOnce) {
    ASSERT_EQ(S_OK, Call("DoInitCompilerInfo", {}));
    EXPECT_EQ(8u, Value("Maximum number of tasks"));
    EXPECT_EQ(0x20000u, Value("Data transformation codes"));
    EXPECT_EQ(5500u, Value("Compatibility mode"));
    EXPECT_EQ(1u, Value("Transform API telegram data"));

    // All four items change, but only three registry values follow. Compatibility mode stays at
    // 5500 although the controller now says 6000, and the zeros are written as values, not left
    // out.
    controller->vornStatus = {{15, 4}, {14, 0}, {27, 6000}, {16, 0}};
    ASSERT_EQ(S_OK, Call("DoInitCompilerInfo", {}));
    EXPECT_EQ(4u, Value("Maximum number of tasks"));
    EXPECT_EQ(0u, Value("Data transformation codes"));
    EXPECT_EQ(5500u, Value("Compatibility mode"));
    EXPECT_EQ(0u, Value("Transform API telegram data"));
}

TEST_F(CompilerInfoTest, WithoutACompatibilityItemTheBuildRoundedDownToAReleaseIsTaken) {
    struct Case {
        LONG build;
        // The expected values are multiples of 500: 5499 goes down to 5000, 5612 to 5500, and 6000
        // stays as it is.
        uint32_t expected;
    } cases[] = {{6000, 6000}, {5499, 5000}, {5612, 5500}};
    Refuse({27, 16});
    for (const Case& c : cases) {
        // Needed in each round, since the mode written for the previous build would otherwise be
        // kept.
        RegKey::DeleteTree(Hive::CurrentUser, kKey);
        f.server->firmwareBuild = c.build;
        ASSERT_EQ(S_OK, Call("DoInitCompilerInfo", {})) << c.build;
        EXPECT_EQ(c.expected, Value("Compatibility mode")) << c.build;
        // The telegram item stays unwritten when the controller has none.
        EXPECT_FALSE(Value("Transform API telegram data")) << c.build;
    }
}

TEST_F(CompilerInfoTest, ARequiredReadThatFailsIsRaisedAndNothingIsWritten) {
    // Item 14 would still be answered, yet not even the key may exist afterwards, so the required
    // reads have to be finished before the first write.
    Refuse({15});
    EXPECT_EQ(Raised(1003), Call("DoInitCompilerInfo", {}));
    EXPECT_FALSE(RegKey::Exists(Hive::CurrentUser, kKey));
    EXPECT_EQ(Raised(1127), CallUnlinked("DoInitCompilerInfo", {}));
}

// The compiler component itself, registered as its installation registers it.
TEST(CompileWithTheCompilerTest, AProgramCompilesIntoAnObjectFileAndAFaultIsLogged) {
    // No recorder is involved from here on: version 13 must lead to the class that this library
    // registers.
    ASSERT_EQ(S_OK, com::RegisterServerLibrary(VORNCOMPILER_LIBRARY));
    ControlFixture control;
    const fs::path folder = vm::testing::MakeTempFolder("realcompile");
    const std::string source = (folder / "prog.mnt").string(), object = (folder / "prog.mex").string();
    // Both compiles use the same source and object paths, so the second replaces the log of the
    // first.
    const auto call = [&] {
        return vm::com::CallMethod(control.Dispatch(), IdOf(control.Dispatch(), "DoCompileVornProgramOffline"),
                                   {Variant(source), Variant(object), Variant(SHORT{12}), Variant(SHORT{13}),
                                    Variant((folder / "controller.stb").string()), Variant(LONG{0})});
    };
    std::ofstream(folder / "controller.stb") << "GetAutotuneStatus VML 0 - 0 0 1 1 31 0 2\n";
    std::ofstream(source, std::ios::binary) << "Print 1\r\n";
    ASSERT_EQ(S_OK, call()) << FileText(object + ".log");
    EXPECT_GT(fs::file_size(object), 0u);
    const std::string log = FileText(object + ".log");
    // The log must open with "0 Error(s) and ". Diagnostic lines come before the closing count, so
    // a digit at the start also means that no warning was logged.
    EXPECT_EQ(" Error(s) and ", log.substr(1, 14)) << log;
    EXPECT_EQ('0', log[0]) << log;

    std::ofstream(source, std::ios::binary) << "Print (\r\n";
    EXPECT_EQ(Raised(1164), call());
    // rfind with position 0 looks only at the start of the text, so this holds only if the log's
    // first line is an error.
    EXPECT_EQ(0u, FileText(object + ".log").rfind("Error(", 0)) << FileText(object + ".log");
}

}  // namespace
}  // namespace vm::vorn::testing
