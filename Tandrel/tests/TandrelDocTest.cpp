// The document: the model loaded once, and the import through the import program.
#include "Tandrel/TandrelDoc.h"

#include <filesystem>

#include "Tandrel/TandrelIds.h"
#include "TandrelFixture.h"
#include "platform/sys/Process.h"

namespace tandrel::testing {
namespace {

// Takes the place of the main window: it notes each enable and disable in order and simply waits
// for the program. The exit code starts at -1, so a 0 shows that the program really ran and ended
// normally.
class RecordingHost : public ImportHost {
 public:
  void EnableMainWindow(bool enable) override { states.push_back(enable); }
  void WaitPumping(vm::sys::Process& program) override {
    ++waits;
    exitCode = program.Wait();
  }
  std::vector<bool> states;
  int waits = 0;
  int exitCode = -1;
};

// Collects the hints that the document sends to its views; it needs no widget, because nothing is
// drawn.
class HintRecorder : public vm::ui::View {
 public:
  QWidget* Widget() override { return nullptr; }
  void OnUpdate(vm::ui::View*, long hint, void*) override { hints.push_back(hint); }
  std::vector<long> hints;
};

class TandrelDocTest : public TandrelTest {
 protected:
  // An import folder carrying one machine.
  std::string ImportFolder(const std::string& where, const std::string& version, const std::string& folder) {
    const std::string base = where + "/";
    WriteFile(base + "VELD.DAV", "[DAV]\nVersion=" + version + "\n[Machine]\nFolder=" + folder +
                                     "\nType=4\nDescription=Imported mill\n");
    WriteFile(base + "VELD4K.BMC", "[Options]\nVersion=0x100\nMill=1\n");
    WriteFile(base + "Mill.mop", "[Info]\nFriendlyName=Mill\nGroup=Platform\n");
    // Keeps the trailing slash, since OnImport appends the file name directly.
    return base;
  }
};

// The section for type 0 yields no record, so "#A" counts once, as type 4.
TEST_F(TandrelDocTest, TheModelIsLoadedOnceAndTypeZeroIsNeverRead) {
  MakeMachine("#A", "[ControlType0]\nDescription=Sim\n[ControlType4]\nDescription=Mill\n");
  CTandrelDoc document;
  ASSERT_TRUE(document.OnNewDocument());
  ASSERT_EQ(document.List().size(), 1u);
  EXPECT_EQ(document.List()[0]->m_nType, 4);
  // No settings file was written, yet the machine is listed.
  EXPECT_EQ(document.Machines().m_bControlsIniFound, 0);
  // Added after the first load: the second OnNewDocument does not scan, so the list stays at one.
  MakeMachine("#B", "[ControlType4]\nDescription=Later\n");
  ASSERT_TRUE(document.OnNewDocument());
  EXPECT_EQ(document.List().size(), 1u);
}

TEST_F(TandrelDocTest, OnlyAFolderWithAnImportFileOfVersion200CanBeChosen) {
  // data_ ends in a slash, so the first parent_path only drops that and the second leaves the data
  // folder; the import folders thus stay out of the scan.
  const auto root = std::filesystem::path(data_).parent_path().parent_path() / "imports";
  // 200 is the lowest version accepted. 1000 shows that numbers are compared, as by text it would
  // sort before 200.
  const std::pair<std::string, bool> cases[] = {{"199", false}, {"200", true}, {"1000", true}};
  for (const auto& [version, accepted] : cases) {
    const std::string folder = ImportFolder((root / ("v" + version)).string(), version, "#X");
    EXPECT_EQ(IsImportFolder(folder), accepted) << version;
  }
  EXPECT_FALSE(IsImportFolder((root / "none").string()));
}

TEST_F(TandrelDocTest, ImportStartsTheProgramWithThePathAsOneArgumentAndScansAgain) {
  MakeVeld("#Old", "Old", "Mill");
  CTandrelDoc document;
  ASSERT_TRUE(document.OnNewDocument());
  HintRecorder view;
  document.AddView(&view);
  // A folder with blanks in its name is passed whole.
  const auto root = std::filesystem::path(data_).parent_path().parent_path() / "import from here";
  const std::string low = ImportFolder((root / "low").string(), "199", "#Low");
  const std::string good = ImportFolder((root / "good one").string(), "200", "#New Mill");
  // The answers are used in the order given: the first import gets the low version, the second the
  // good one.
  port_.AnswerFolder(low);
  port_.AnswerFolder(good);
  RecordingHost host;

  document.OnImport(host);  // OK stays disabled for version 199: cancelled
  EXPECT_TRUE(host.states.empty());
  document.OnImport(host);
  // Each folder was checked once, and the refused one ended its import before the host was used.
  EXPECT_EQ(port_.FolderChecks(), (std::vector<std::pair<std::string, bool>>{{low, false}, {good, true}}));
  // Only the second import appears here: window off, then on again.
  EXPECT_EQ(host.states, (std::vector<bool>{false, true}));
  EXPECT_EQ(host.waits, 1);
  EXPECT_EQ(host.exitCode, 0);
  EXPECT_EQ(view.hints, (std::vector<long>{HINT_RESCAN}));
  ASSERT_EQ(document.List().size(), 2u);
  // The imported machine follows the one already listed.
  EXPECT_EQ(document.List()[1]->m_strDescription, "Imported mill");
  // The target folder's name comes from the Folder entry of the import file.
  EXPECT_TRUE(std::filesystem::exists(data_ + "#New Mill/VELD4K.BMC"));
  // The view is destroyed before the document, so it is taken out first and the document keeps no
  // dangling pointer.
  document.RemoveView(&view);
}

// A failed start must still give the window back, but without a wait, a scan or a hint to the
// views.
TEST_F(TandrelDocTest, AnImportProgramThatCannotStartScansNothing) {
  CTandrelDoc document;
  ASSERT_TRUE(document.OnNewDocument());
  HintRecorder view;
  document.AddView(&view);
  const auto root = std::filesystem::path(data_).parent_path().parent_path() / "imports";
  port_.AnswerFolder(ImportFolder((root / "good").string(), "200", "#New"));
  // The test never creates this path, so the start fails.
  document.SetImportProgram((root / "no programs here" / "DEZOvoded.exe").string());
  RecordingHost host;
  document.OnImport(host);
  EXPECT_EQ(host.states, (std::vector<bool>{false, true}));
  EXPECT_EQ(host.waits, 0);
  EXPECT_TRUE(view.hints.empty());
  document.RemoveView(&view);
}

}  // namespace
}  // namespace tandrel::testing
