// Rebuilding the generated machine configuration file through the option manager.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/CtlRebuildConfig.h"
#include "VMKCfgCtl/Interfaces.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Unknown.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;
using vm::com::ComObject;
using vm::com::ComPtr;

// What the stand-in option manager answers and what it was asked.
struct OptionScript {
  HRESULT createFailure = S_OK;
  HRESULT loadFailure = S_OK;
  // 0 together with S_OK is a load that was refused without an interface error.
  LONG loaded = 1;
  HRESULT processFailure = S_OK;
  // Any value but 0 makes the rebuild ask the operator whether to go on.
  LONG problems = 0;
  std::string output = "[TVXConfig]\nKP=1 2 3\n";
  bool writes = true;  // whether processing writes the output file
  int created = 0;
  // Counts living option managers; it has to be back at 0 once the rebuild has released its own.
  int alive = 0;
  std::string exeDir, baseFile, outputFile;
};

// Takes the length from the BSTR itself and gives an empty string for null.
std::string Text(BSTR b) { return b ? std::string(b, SysStringLen(b)) : std::string(); }

// Implements just the two calls that these tests script, loading and processing. The other option
// calls answer E_NOTIMPL, so a rebuild that came to depend on one would meet a failure here. The
// script is borrowed and has to outlive the object.
class FakeOptionMgr final : public ComObject<FakeOptionMgr, IOptionMgr> {
 public:
  explicit FakeOptionMgr(OptionScript* script) : m_script(script) { ++m_script->alive; }
  ~FakeOptionMgr() override { --m_script->alive; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT LoadOptions(BSTR exeDir, BSTR baseFile, LONG* pSuccess) override {
    // The arguments are noted before the scripted failure, so that a test can check them either
    // way.
    m_script->exeDir = Text(exeDir);
    m_script->baseFile = Text(baseFile);
    if (FAILED(m_script->loadFailure)) return m_script->loadFailure;
    *pSuccess = m_script->loaded;
    return S_OK;
  }
  HRESULT ProcessOptions(BSTR outputFile, LONG, LONG* pResult) override {
    m_script->outputFile = Text(outputFile);
    // Writes before it fails, so that a failed processing can leave a temporary file for the
    // rebuild to remove.
    if (m_script->writes) std::ofstream(m_script->outputFile, std::ios::binary) << m_script->output;
    if (FAILED(m_script->processFailure)) return m_script->processFailure;
    *pResult = m_script->problems;
    return S_OK;
  }
  HRESULT LoadAllOptions(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT get_OptionCount(SHORT*) override { return E_NOTIMPL; }
  HRESULT get_Option(SHORT, IUnknown**) override { return E_NOTIMPL; }
  HRESULT SaveOptions(LONG) override { return E_NOTIMPL; }
  HRESULT LoadUninstalledOptions() override { return E_NOTIMPL; }
  HRESULT FindOption(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Platform(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Platform(BSTR) override { return E_NOTIMPL; }
  HRESULT ValidateOptionSelection(BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_ConfigINI(IDispatch**) override { return E_NOTIMPL; }
  HRESULT IsOptionValidForPlatform(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT LocateOptionFile(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Version(LONG*) override { return E_NOTIMPL; }
  HRESULT isOptionEnabled(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

 private:
  OptionScript* m_script;
};

// Stands in for the class factory of the option manager. It hands the fixture's script to each
// object it creates, so a test can still change the answers after registering it.
class FakeOptionMgrFactory final : public ComObject<FakeOptionMgrFactory, IClassFactory> {
 public:
  explicit FakeOptionMgrFactory(OptionScript* script) : m_script(script) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // A scripted failure comes before the count, so created counts only objects that were really
    // made.
    if (FAILED(m_script->createFailure)) return m_script->createFailure;
    ++m_script->created;
    // The local pointer gives up its reference on return, which leaves the caller with the one
    // from QueryInterface. If that fails, the object is destroyed here.
    ComPtr<FakeOptionMgr> object = vm::com::MakeObject<FakeOptionMgr>(m_script);
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  OptionScript* m_script;
};

// Reads the bytes unchanged. A missing file reads as an empty string, so the tests ask fs::exists
// where the difference matters.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own machine folder, a scripted UI port and, after UseFake, the scripted
// option manager. Machine settings, UI port and class registration are global to the process, so
// the destructor has to undo them.
class RebuildTest : public ::testing::Test {
 protected:
  RebuildTest() {
    // folder_ is declared further down but is already initialised when the constructor's body
    // runs.
    GetMachineSettings().SetMachineDir(folder_.string().c_str());
    GetMachineSettings().SetMachineProfileName("VELD4K");
    GetMachineSettings().SetMachineConfigFile(Cfg().string().c_str());
    SetUiPort(&ui_);
  }
  ~RebuildTest() override {
    // The registered factory points to script_, so it is revoked while the members still exist.
    if (cookie_) CoRevokeClassObject(cookie_);
    SetUiPort(nullptr);
    GetMachineSettings().SetMachineConfigFile(nullptr);
    GetMachineSettings().SetMachineDir(nullptr);
  }
  // Registers the factory under the real class id, so that the rebuild creates the fake by its
  // normal route. An earlier registration must be revoked first, because cookie_ holds only one.
  void UseFake() {
    ComPtr<FakeOptionMgrFactory> factory = vm::com::MakeObject<FakeOptionMgrFactory>(&script_);
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_OptionMgr, factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie_));
  }
  fs::path Bmc() const { return folder_ / "Veld4k.bmc"; }
  fs::path Cfg() const { return folder_ / "Veld4k.cfg"; }
  // The suffix goes after the full name: ".tmp" gives Veld4k.cfg.tmp.
  fs::path Path(const std::string& suffix) const { return fs::path(Cfg().string() + suffix); }
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the next line runs.
  void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Holds the boxes since the start of the test. Tests with several rebuilds therefore cut off
  // those that were there before.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : ui_.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  // Returns the first "Rebuild=" line without its line ending, or an empty string if there is
  // none. From "Rebuild=0\r\n" it gives "Rebuild=0"; a last line without a newline works too,
  // since substr stops at the end of the text.
  std::string RebuildKey() const {
    const std::string bmc = Read(Bmc());
    const auto at = bmc.find("Rebuild=");
    if (at == std::string::npos) return "";
    std::string line = bmc.substr(at, bmc.find('\n', at) - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  fs::path folder_ = vm::testing::MakeTempFolder("rebuild");
  ScriptedUiPort ui_;
  OptionScript script_;
  DWORD cookie_ = 0;
};

// Both cases count as success with nothing created: first there is no base file, then the base
// file says 0 and a generated file exists.
TEST_F(RebuildTest, NothingToDoWithoutABaseConfigurationOrWhenNotAsked) {
  UseFake();
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 1);
  EXPECT_EQ(script_.created, 0);
  EXPECT_TRUE(fs::is_empty(folder_));

  Write(Bmc(), "[Options]\nRebuild=0\n");
  Write(Cfg(), "old");
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 1);
  EXPECT_EQ(script_.created, 0);
  // The base file is entered in the settings even when no rebuild takes place.
  EXPECT_EQ(GetMachineSettings().GetMachineBaseConfigFile(), Bmc().string());
}

TEST_F(RebuildTest, AMissingOptionsSectionRebuildsAndClearsTheRequest) {
  UseFake();
  Write(Bmc(), "[Machine]\nName=Mill\n");
  Write(Cfg(), "old");
  EXPECT_EQ(ctl_rebuild_config("veld4k.BMC"), 1);  // found whatever its case
  EXPECT_EQ(script_.created, 1);
  EXPECT_EQ(script_.alive, 0);  // released
  EXPECT_EQ(script_.exeDir, GetDataFolder());
  EXPECT_EQ(script_.baseFile, Bmc().string());
  // The option manager writes to a temporary file beside the target, so the old configuration is
  // still there to be backed up.
  EXPECT_EQ(script_.outputFile, Path(".tmp").string());
  EXPECT_EQ(Read(Cfg()), script_.output);
  EXPECT_EQ(Read(Path(".bak")), "old");
  EXPECT_FALSE(fs::exists(Path(".tmp")));
  // The key was not in the file before, so the rebuild has to add it; otherwise the next call
  // would rebuild again.
  EXPECT_EQ(RebuildKey(), "Rebuild=0");
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

TEST_F(RebuildTest, AMissingGeneratedFileIsBuiltWhateverTheRequest) {
  UseFake();
  // The 0 alone would mean no rebuild; it is the missing generated file that forces one. With
  // nothing to save, no backup may appear.
  Write(Bmc(), "[Options]\nRebuild=0\n");
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 1);
  EXPECT_EQ(Read(Cfg()), script_.output);
  EXPECT_FALSE(fs::exists(Path(".bak")));
}

// Scripts that wrote nothing (a refused save): the operator is not sent after a read-only file,
// with or without a configuration file before.
TEST_F(RebuildTest, ScriptsThatWroteNoFileAreToldAsSuch) {
  UseFake();
  // Processing still reports success and no problems, so the missing output file is the only sign.
  script_.writes = false;
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "existed" : "new");
    Write(Bmc(), "[Options]\nRebuild=1\n");
    if (existed) Write(Cfg(), "old");
    else fs::remove(Cfg());
    const std::vector<std::string> before = Texts();
    EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 0);
    std::vector<std::string> told = Texts();
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before.size()));
    ASSERT_FALSE(told.empty());
    // Only the last message is compared, so others may come before it.
    EXPECT_EQ(told.back(), "The options' install scripts wrote no configuration file.\n\n'" + Cfg().string() +
                               "' was not changed.");
    EXPECT_EQ(fs::exists(Cfg()), existed);
    // The request stays set after a failure, so the next call tries again.
    EXPECT_EQ(RebuildKey(), "Rebuild=1");
  }
}

TEST_F(RebuildTest, AReadOnlyGeneratedFileIsBackedUpButNotReplaced) {
  UseFake();
  Write(Bmc(), "[Options]\nRebuild=1\n");
  Write(Cfg(), "old");
  ::chmod(Cfg().c_str(), 0444);
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 0);
  // The backup was made before the replacement failed, so both files hold the old text.
  EXPECT_EQ(Read(Path(".bak")), "old");
  EXPECT_EQ(Read(Cfg()), "old");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error copying new configuration file over the old file.\n\nMake sure the "
                                              "file '" +
                                              Cfg().string() + "' isn't Read-Only."});
  EXPECT_FALSE(fs::exists(Path(".tmp")));
  // As the new file never took effect, the request must not be cleared.
  EXPECT_EQ(RebuildKey(), "Rebuild=1");
}

TEST_F(RebuildTest, AFailedBackupIsReportedAndTheRebuildGoesOn) {
  UseFake();
  Write(Bmc(), "[Options]\nRebuild=1\n");
  Write(Cfg(), "old");
  Write(Path(".bak"), "older");
  ::chmod(Path(".bak").c_str(), 0444);
  // The missing backup costs one message, but the rebuild still succeeds and clears the request.
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error creating backup of old configuration file."});
  EXPECT_EQ(Read(Cfg()), script_.output);
  EXPECT_EQ(RebuildKey(), "Rebuild=0");
}

TEST_F(RebuildTest, LoadFailureNamesOnlyTheFile) {
  UseFake();
  // The call itself returns S_OK; only its result says that nothing was loaded.
  script_.loaded = 0;
  Write(Bmc(), "[Options]\nRebuild=1\n");
  Write(Cfg(), "old");
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 0);
  // The message shows the name as it was passed in, without the folder.
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error loading Base Machine Configuration file:\n --> Veld4k.bmc"});
  EXPECT_EQ(Read(Cfg()), "old");
  EXPECT_EQ(RebuildKey(), "Rebuild=1");
  EXPECT_EQ(script_.alive, 0);
}

TEST_F(RebuildTest, ProblemsLetTheOperatorChoose) {
  UseFake();
  // The number itself does not appear in the question; it only has to differ from 0.
  script_.problems = 123;
  const std::string question =
      "Encountered problems generating new Configuration file.\nIf you continue, the software may not function "
      "properly.\nDo you want to continue anyway?";
  Write(Bmc(), "[Options]\nRebuild=1\n");
  // No (the default) without a generated file: nothing to start with.
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 0);
  // After the refusal there is neither a new nor an old file to run with, hence the second message
  // and the result 0.
  EXPECT_EQ(Texts(), (std::vector<std::string>{question, "No configuration file exists.\n\nUnable to continue."}));
  EXPECT_EQ(ui_.MessageBoxes()[0].buttons, MbButtons::YesNo);
  EXPECT_EQ(ui_.MessageBoxes()[0].defaultButton, 1);
  EXPECT_FALSE(fs::exists(Cfg()));
  EXPECT_FALSE(fs::exists(Path(".tmp")));

  // Yes goes on.
  ui_.AnswerMessageBox(IDYES);
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 1);
  EXPECT_EQ(Read(Cfg()), script_.output);
  EXPECT_EQ(RebuildKey(), "Rebuild=0");
}

// Goes through the places where the option manager can fail as a component. In each case the
// rebuild has to return 0, keep the old file and the request, and leave no object or temporary
// file behind.
TEST_F(RebuildTest, InterfaceFailuresEndAndRemoveTheTemporaryFile) {
  struct Case {
    const char* name;
    HRESULT create, load, process;
    // False registers no fake, so creating the class fails with the "not registered" code in the
    // expected text.
    bool registered;
    std::string told;  // the message box: which component and what to do; empty: none
  };
  // Built from the program's folder, because the path differs from one build to the next.
  const std::string command = (vm::sys::ProgramFolder() / "veld-register").string();
  const Case cases[] = {
      {"class not registered", S_OK, S_OK, S_OK, false,
       "The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) is not registered (0x80040154).\n"
       "Register the components with the command:\n" + command},
      {"creation fails", E_OUTOFMEMORY, S_OK, S_OK, true,
       "The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) could not be created: " +
           vm::com::ErrorMessage(E_OUTOFMEMORY) + " (0x8007000E)."},
      {"load fails", S_OK, E_FAIL, S_OK, true, ""},
      {"processing fails after writing", S_OK, S_OK, E_FAIL, true, ""},
  };
  // Written once for all cases: since a failed rebuild changes neither file, each case starts from
  // the same state.
  Write(Bmc(), "[Options]\nRebuild=1\n");
  Write(Cfg(), "old");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (cookie_) CoRevokeClassObject(cookie_);
    // Cleared so that the destructor does not revoke the same registration again when the case
    // registers nothing.
    cookie_ = 0;
    // Resets answers and counters in place; the address stays the same for factories that hold it.
    script_ = OptionScript{};
    script_.createFailure = c.create;
    script_.loadFailure = c.load;
    script_.processFailure = c.process;
    if (c.registered) UseFake();
    const std::vector<std::string> before = Texts();
    EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 0);
    std::vector<std::string> told = Texts();
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before.size()));
    // Compares the whole list, so the load and processing failures must show no box at all.
    EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
    // Matters above all for the last case, where the file was written before the failure.
    EXPECT_FALSE(fs::exists(Path(".tmp")));
    EXPECT_EQ(Read(Cfg()), "old");
    EXPECT_EQ(RebuildKey(), "Rebuild=1");
    EXPECT_EQ(script_.alive, 0);
  }
}

// The configuration library's own option manager, loaded from its library through the registry,
// rebuilds the reviewed fixture machine.
TEST_F(RebuildTest, TheOptionManagerOfTheConfigurationLibraryRebuildsTheFixtureMachine) {
  // UseFake is not called here, so the class has to be found through this registration.
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY));
  const fs::path fixture = fs::path(VMKCFGCTL_FIXTURES) / "rebuild";
  for (const auto& entry : fs::directory_iterator(fixture / "machine")) {
    // The base file is renamed to the name that the fixture passes in; the others keep theirs.
    const std::string name = entry.path().filename() == "Mill.bmc" ? "Veld4k.bmc" : entry.path().filename().string();
    fs::copy_file(entry.path(), folder_ / name);
  }
  fs::create_directories(GetDataFolder());
  fs::copy(fixture / "exe" / "Options", fs::path(GetDataFolder()) / "Options",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 1);
  EXPECT_TRUE(ui_.MessageBoxes().empty());
  // Both files are read as bytes, so line endings have to match as well.
  EXPECT_EQ(Read(Cfg()), Read(fixture / "golden" / "Mill.cfg"));
  EXPECT_FALSE(fs::exists(Path(".tmp")));
  EXPECT_EQ(RebuildKey(), "Rebuild=0");

  // The data folder lies outside folder_, so the copied options are removed by hand, lest a later
  // test find them.
  fs::remove_all(fs::path(GetDataFolder()) / "Options");
  vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY, true);
}

// An install script's error during a rebuild reaches the operator as a message box through the UI
// port (not the standard error stream), and the option whose script ran is named in the log.
TEST_F(RebuildTest, InstallScriptMessagesReachTheOperatorThroughThePort) {
  ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY));
  // There is no Rebuild key and no generated file either, so the rebuild is certain to run the
  // script of option X.
  Write(Bmc(), "[Options]\r\nX=1\r\n");
  // The first script line is valid and the second divides by zero, so the error arises while the
  // script is running.
  Write(folder_ / "X.mop", "[Info]\r\n\r\n[Install]\r\n;ini.AddValue \"A\", \"B\", \"1\"\r\n;x = 1 / 0\r\n");
  EXPECT_EQ(ctl_rebuild_config("Veld4k.bmc"), 0);
  const std::vector<std::string> texts = Texts();
  ASSERT_FALSE(texts.empty());
  // rfind with position 0 tests only the start of the text, so the message has to begin with these
  // words.
  EXPECT_EQ(texts[0].rfind("Error '", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("Division by zero"), std::string::npos) << texts[0];
  const std::string log = Read(GetLog().GetLogFileName(false));
  EXPECT_NE(log.find("Running the install script of " + (folder_ / "X.mop").string()), std::string::npos);
  vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY, true);
}

}  // namespace
}  // namespace veld::testing
