// Chaining to the next program: the UI thread's switch of the running document.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/interpreter/NcChain.h"

namespace veld {
namespace {

// Stands in for the application's documents. The public fields set what the code under test is
// told, and switched and shown record what it did, so a test can check both the file chosen and
// the text displayed.
class FakeDocuments : public NcChainDocuments {
 public:
  bool RunActive() override { return active; }
  bool Verifying() override { return verifying; }
  std::string RunningDocumentPath() override { return running; }
  std::string ProgramFolder() override { return "/prog"; }
  std::string DefaultExtension() override { return "NC"; }
  // The match is exact, including case and extension, so "/d/NEXT.NC" is found for "NEXT" after
  // the folder and the default extension have been added.
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool SwitchRunDocument(const std::string& path) override {
    // Recorded before the answer is given, so a refused switch is listed too.
    switched.push_back(path);
    return switchWorks;
  }
  void ShowRunText(const std::string& text) override { shown = text; }

  bool active = true;
  bool verifying = false;
  bool switchWorks = true;
  std::string running = "/d/MAIN.NC";
  std::set<std::string> files{"/d/MAIN.NC", "/d/NEXT.NC", "/other/P2.nc", "/d/P3.NC",
                              "/prog/A.NC"};
  std::vector<std::string> switched;
  std::string shown;
};

// The port is set globally, so it is withdrawn before the object goes away; otherwise a later test
// would be left with a dangling pointer.
struct PortGuard {
  PortGuard() { SetUiPort(&port); }
  ~PortGuard() { SetUiPort(nullptr); }
  ScriptedUiPort port;
};

TEST(ChainSwitchTest, FindsTheFileAndSwitchesTheRun) {
  // An empty optional in picks is a cancelled chooser. boxes and choosers are the numbers of
  // dialogs expected.
  struct Case {
    const char* name;
    const char* requested;
    std::string running;
    std::vector<int> boxAnswers;                   // the operator's answers, in order
    std::vector<std::optional<std::string>> picks;  // files chosen in the chooser
    int result;
    std::vector<std::string> switched;
    size_t boxes;
    size_t choosers;
  };
  // In the longest case the first IDYES starts the search, OTHER.NC is picked and IDNO turns it
  // down, then OTHER2.NC is picked and IDYES takes it: three boxes, two choosers. LOST.NC needs no
  // second box because its name fits the request. The picked paths are not in the files set and
  // are switched to all the same.
  const Case cases[] = {
      {"bare name beside the running document", "NEXT", "/d/MAIN.NC", {}, {}, 1,
       {"/d/NEXT.NC"}, 0, 0},
      {"full path that exists", "/other/P2.nc", "/d/MAIN.NC", {}, {}, 1, {"/other/P2.nc"}, 0, 0},
      {"folder missing: the bare name beside the document", "/gone/P3", "/d/MAIN.NC", {}, {}, 1,
       {"/d/P3.NC"}, 0, 0},
      {"backslash folder: the bare name beside the document", "C:\\old\\P3.NC", "/d/MAIN.NC",
       {}, {}, 1, {"/d/P3.NC"}, 0, 0},
      {"unsaved document: the program folder", "A", "", {}, {}, 1, {"/prog/A.NC"}, 0, 0},
      {"missing, the operator does not look", "LOST", "/d/MAIN.NC", {IDNO}, {}, 0, {}, 1, 0},
      {"missing, the operator finds it", "LOST", "/d/MAIN.NC", {IDYES}, {"/x/LOST.NC"}, 1,
       {"/x/LOST.NC"}, 1, 1},
      {"another file: keep looking, then take another", "LOST", "/d/MAIN.NC",
       {IDYES, IDNO, IDYES}, {"/x/OTHER.NC", "/x/OTHER2.NC"}, 1, {"/x/OTHER2.NC"}, 3, 2},
      {"the chooser is cancelled", "LOST", "/d/MAIN.NC", {IDYES}, {std::nullopt}, 0, {}, 1, 1},
      {"the running document itself", "MAIN", "/d/MAIN.NC", {}, {}, 1, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortGuard ui;
    for (int a : c.boxAnswers) ui.port.AnswerMessageBox(a);
    for (const auto& p : c.picks) ui.port.AnswerFile(p);
    FakeDocuments docs;
    docs.running = c.running;
    EXPECT_EQ(nc_chain_switch_document(c.requested, docs), c.result);
    EXPECT_EQ(docs.switched, c.switched);
    EXPECT_EQ(ui.port.MessageBoxes().size(), c.boxes);
    ASSERT_EQ(ui.port.FileChoosers().size(), c.choosers);
    if (c.boxes > 0) {
      EXPECT_EQ(ui.port.MessageBoxes()[0].text,
                "Unable to locate specified file.\nWould you like to look for it?");
    }
    if (c.choosers > 0) {
      EXPECT_EQ(ui.port.FileChoosers()[0].title, "Locate Chained File");
      EXPECT_EQ(ui.port.FileChoosers()[0].filter, "*.*");
    }
    // The last case succeeds with no switch because the requested document is already running, so
    // it has no new path to compare the text with.
    if (c.result == 1 && !c.switched.empty()) {
      const std::string& path = c.switched.back();
      EXPECT_EQ(docs.shown, "Running '" + path.substr(path.find_last_of('/') + 1) + "'");
    }
  }
}

TEST(ChainSwitchTest, FailuresAndTheVerifyText) {
  PortGuard ui;
  FakeDocuments verify;
  verify.verifying = true;
  EXPECT_EQ(nc_chain_switch_document("NEXT", verify), 1);
  EXPECT_EQ(verify.shown, "Verifying 'NEXT.NC'");

  // Without an active run the request fails before any switch is tried, although the file exists.
  FakeDocuments stopped;
  stopped.active = false;
  EXPECT_EQ(nc_chain_switch_document("NEXT", stopped), 0);
  EXPECT_TRUE(stopped.switched.empty());

  // Here the file is found but the switch fails: the answer is 0 and no run text appears.
  FakeDocuments refused;
  refused.switchWorks = false;
  EXPECT_EQ(nc_chain_switch_document("NEXT", refused), 0);
  EXPECT_TRUE(refused.shown.empty());

  FakeDocuments empty;
  EXPECT_EQ(nc_chain_switch_document("", empty), 0);
  EXPECT_EQ(nc_chain_switch_document(nullptr, empty), 0);
}

}  // namespace
}  // namespace veld
