// The thinning worksheet on the demonstration machine, set up in either way the tooling's README
// gives: by hand (the machine setting switches it on and the machine's "Custom.cod" sends G65.1
// to the five-point probing line and G65.2 to the worksheet-page line), or by the shipped option
// whose install script writes both when the configuration is rebuilt. A part is started and
// probed by a program the operator runs with F5; the worksheet shows the shipped default
// template, filled.
#include "AcceptanceSupport.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"
#include "VELDMARK/tooling/odrisk/ui/ResultsWindow.h"
#include "platform/com/ClassTable.h"
#include "platform/ui/HtmlView.h"
#include "platform/profile/PrivateProfile.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kWorksheetCodes =
    "{\nComments: \"(;\"\n{\n\t'G'\n\t(65.1) '\\171' 1\n\t(65.2) '\\171' 0\n}\n}\n";

// The open worksheet window, null when there is none.
veld::COdriskResultsWnd* Worksheet() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* sheet = dynamic_cast<veld::COdriskResultsWnd*>(w)) return sheet;
  return nullptr;
}

// The option manager, registered from the program folder for one test.
struct RegisteredOptionManager {
  const std::string library = GetProgramFolder() + "libVMKCfgCtl.so";
  RegisteredOptionManager() { EXPECT_EQ(vm::com::RegisterServerLibrary(library), S_OK); }
  ~RegisteredOptionManager() { vm::com::RegisterServerLibrary(library, true); }
};

class WorksheetSetUp : public VeldmarkAcceptance, public ::testing::WithParamInterface<bool> {};

TEST_P(WorksheetSetUp, TheThinningWorksheetStartsAPartAndProbesItWithItsShippedTemplate) {
  const bool byOption = GetParam();
  // The collector is the process's one: no part of an earlier test is open.
  veld::GetOdriskResults().Samples().Reset(veld::ProbePartStart{});
  veld::GetOdriskResults().Samples().TakeRelease();
  std::unique_ptr<RegisteredOptionManager> registered;
  if (byOption) {
    // The option chosen in VeldSetup: the base configuration asks for a rebuild at the next start.
    registered = std::make_unique<RegisteredOptionManager>();
    std::filesystem::copy_file(std::string(VELD_SOURCE_DIR) + "/VELDMARK/tooling/odrisk/options/Odrisk.mop",
                               data_ + "#Demo/Odrisk.mop");
    WriteText(data_ + "#Demo/Veld4k.bmc", "[Options]\nVersion=0x100\nRebuild=1\nOdrisk=1\n");
    // A code file made by hand before is replaced, not needed.
    WriteText(data_ + "#Demo/Custom.cod", "{\nComments: \"(\"\n}\n");
  } else {
    std::ifstream sample(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/TestCtl.ini", std::ios::binary);
    std::string settings(std::istreambuf_iterator<char>(sample), {});
    const std::size_t section = settings.find("[Settings]\n");
    ASSERT_NE(section, std::string::npos);
    settings.insert(section + 11, "EnableOdriskCustom=1\n");
    WriteText(data_ + "#Demo/TestCtl.ini", settings);
    WriteText(data_ + "#Demo/Custom.cod", kWorksheetCodes);
  }
  // A part from the default template (no page named), then the four corners inset by 0.5 and the
  // centre of a 4 x 2 rectangle, probed down towards Z -1 into #100 ... #104.
  const std::string program = data_ + "THIN.NC";
  WriteText(program, "G20 G90\nG0 X0 Y0 Z0\nG65.2 H1 ()\nG65.1 P100 R0.5 X4 Y-2 Z-1\nM30\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> boxes;
  std::string templateName;
  std::string page;
  std::vector<bool> probed;
  int heights = 0, wrappedHeights = 0;
  bool exited = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    OnModalWindow([](QWidget* w) {
      if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      return true;
    });
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->accept();
        return;
      }
      if (exited || boxes.empty() || veld::ctl_run_in_progress()) return;
      if (veld::COdriskResultsWnd* sheet = Worksheet()) {
        templateName = sheet->View()->Model().TemplateName();
        page = sheet->View()->Model().FillForScreen();
        // In the window as it opens, each height stays on one line of its cell.
        QTextDocument* shown = sheet->View()->Browser()->document();
        shown->setTextWidth(sheet->View()->Browser()->viewport()->width());
        heights = wrappedHeights = 0;
        for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
          if (block.text() == QStringLiteral("-10000") && block.layout()->lineCount() != 1) ++wrappedHeights;
          if (block.text() == QStringLiteral("-10000")) ++heights;
        }
        // The window redraws on its own schedule: until it shows the page the samples fill, it
        // is looked at again (the run's time limit bounds the wait).
        int filled = 0;
        for (std::size_t at = page.find(">-10000<"); at != std::string::npos; at = page.find(">-10000<", at + 1)) ++filled;
        if (heights != filled) return;
      }
      for (int n = 100; n <= 104; ++n) probed.push_back(core->macroVars.IsDefined(n));
      exited = true;
      poll.stop();
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
    poll.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  EXPECT_EQ(templateName, "Thinning.htm");
  // The shipped template shows the part's program and its first sample: the simulated probe
  // touches nothing, so each point went the whole inch down, -10000 ten-thousandths.
  EXPECT_NE(page.find("<h3>Part " + program + "</h3>"), std::string::npos) << page;
  std::string sample1 = "<tr><td>Sample 1</td>";
  for (int i = 0; i < 5; ++i) sample1 += "<td align=\"right\">-10000</td>";
  EXPECT_NE(page.find(sample1 + "<td align=\"right\"><b>-10000</b></td></tr>"), std::string::npos) << page;
  EXPECT_EQ(probed, std::vector<bool>(5, true));
  EXPECT_EQ(heights, 6);
  EXPECT_EQ(wrappedHeights, 0);
  if (byOption) {
    EXPECT_EQ(vm::profile::GetProfileString(data_ + "#Demo/Veld4k.bmc", "Options", "Rebuild"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(ByHandAndByTheOption, WorksheetSetUp, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ByTheOption" : "ByHand");
                         });

}  // namespace
