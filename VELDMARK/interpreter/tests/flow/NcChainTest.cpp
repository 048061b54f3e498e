// Chaining to the next program: the run thread's request and the UI thread's switch.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "../flow/FlowFixture.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/interpreter/NcChain.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"

namespace veld {
namespace {

class FakeDocuments : public NcChainDocuments {
 public:
  bool RunActive() override { return active; }
  bool Verifying() override { return verifying; }
  std::string RunningDocumentPath() override { return running; }
  std::string ProgramFolder() override { return "/prog"; }
  std::string DefaultExtension() override { return "NC"; }
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool SwitchRunDocument(const std::string& path) override {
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

struct PortGuard {
  PortGuard() { SetUiPort(&port); }
  ~PortGuard() { SetUiPort(nullptr); }
  ScriptedUiPort port;
};

TEST(ChainSwitchTest, FindsTheFileAndSwitchesTheRun) {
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

  FakeDocuments stopped;
  stopped.active = false;
  EXPECT_EQ(nc_chain_switch_document("NEXT", stopped), 0);
  EXPECT_TRUE(stopped.switched.empty());

  FakeDocuments refused;
  refused.switchWorks = false;
  EXPECT_EQ(nc_chain_switch_document("NEXT", refused), 0);
  EXPECT_TRUE(refused.shown.empty());

  FakeDocuments empty;
  EXPECT_EQ(nc_chain_switch_document("", empty), 0);
  EXPECT_EQ(nc_chain_switch_document(nullptr, empty), 0);
}

class ChainShell : public CtlShell {
 public:
  std::shared_ptr<std::atomic<int>> RequestChain(const std::string& fileName) override {
    requested = fileName;
    return answer;
  }
  std::string requested;
  std::shared_ptr<std::atomic<int>> answer = std::make_shared<std::atomic<int>>(0);
};

TEST(ChainRequestTest, HandsTheNameToTheShellOrFailsWithStatus12) {
  CtlCore core;
  EXPECT_EQ(nc_chain_request(&core, "NEXT.NC"), nullptr);  // no message bar
  EXPECT_EQ(ctl_status_code(&core), kCtlChainError);

  ChainShell shell;
  ctl_set_shell(&shell);
  CtlCore other;
  std::shared_ptr<std::atomic<int>> answer = nc_chain_request(&other, "NEXT.NC");
  EXPECT_EQ(answer, shell.answer);
  EXPECT_EQ(shell.requested, "NEXT.NC");
  EXPECT_EQ(ctl_status_code(&other), 0);
  EXPECT_EQ(nc_chain_request(&other, ""), nullptr);
  EXPECT_EQ(ctl_status_code(&other), kCtlChainError);
  ctl_set_shell(nullptr);
}

// A chain block on a node, driven through its phases as the core drives it.
struct ChainNode {
  explicit ChainNode(int lineIndex) {
    node.block = nc_block_new_chain(lineIndex);
    node.handler = nc_chain_handler;
  }
  ~ChainNode() {
    nc_chain_handler(core, &node, kPhaseRelease);
    nc_block_free(node.block);
  }
  CtlCore* core = nullptr;
  CtlMotionNode node{};
};

TEST(ChainHandlerTest, ChainsThroughTheMessageBarAndRestartsTheProgram) {
  struct Case {
    const char* name;
    const char* nameLine;
    bool bar;            // a message bar takes requests
    int answer;          // what the UI thread answers
    bool subPrograms;    // the pre-scan runs again
    int status;          // at the end
    const char* requested;
  };
  const Case cases[] = {
      {"switched", "NEXT.NC", true, kNcChainSwitched, false, 0, "NEXT.NC"},
      {"switched, the new program's pre-scan fails", "NEXT.NC", true, kNcChainSwitched, true,
       kCtlChainError, "NEXT.NC"},
      {"the switch failed", "NEXT.NC", true, kNcChainFailed, false, kCtlChainError, "NEXT.NC"},
      {"no message bar", "NEXT.NC", false, 0, false, kCtlChainError, ""},
      {"no name", "", true, 0, false, kCtlChainError, ""},
      {"a port that is not COM1-4", "COM5", true, 0, false, 37, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flowtest::Interp f;
    f.text.lines = {"G0 X1", "M20", c.nameLine, "G1 X2"};
    ChainShell shell;
    if (c.bar) ctl_set_shell(&shell);
    if (c.subPrograms) f.core.statusWord |= kStSubPrograms;
    nc_sub_set_next(&f.obj, 3);
    {
      ChainNode chain(2);
      chain.core = &f.core;
      nc_chain_handler(&f.core, &chain.node, kPhasePrepare);
      EXPECT_NE(chain.node.flags & kNodePauseBefore, 0u);
      EXPECT_EQ(nc_chain_handler(&f.core, &chain.node, kPhaseStart), 1);
      int done = 0;
      for (int poll = 0; poll < 3 && done == 0; ++poll)
        done = nc_chain_handler(&f.core, &chain.node, kPhasePoll);
      if (c.status == 0 || c.answer != 0) {
        EXPECT_EQ(done, 0);  // waiting for the UI thread
        // The UI thread switched the document: the core reads the new program now.
        f.text.lines = {"O100", "G1 X3", "O100"};
        shell.answer->store(c.answer);
        done = nc_chain_handler(&f.core, &chain.node, kPhasePoll);
      }
      EXPECT_EQ(done, 1);
    }
    EXPECT_EQ(f.Status(), c.status);
    EXPECT_EQ(shell.requested, c.requested);
    if (c.status == 0) {
      EXPECT_EQ(nc_sub_peek_next(&f.obj), 0);  // from the first line
    }
    ctl_set_shell(nullptr);
  }
}

}  // namespace
}  // namespace veld
