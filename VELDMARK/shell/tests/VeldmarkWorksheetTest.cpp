// The thinning worksheet on the demonstration machine, set up as the tooling's README says: the
// machine setting switches it on and the machine's "Custom.cod" sends G65.1 to the five-point
// probing line and G65.2 to the worksheet-page line. A part is started and probed by a program
// the operator runs with F5; the worksheet shows the shipped default template, filled.
#include "AcceptanceSupport.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"
#include "VELDMARK/tooling/odrisk/ui/ResultsWindow.h"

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

TEST_F(VeldmarkAcceptance, TheThinningWorksheetStartsAPartAndProbesItWithItsShippedTemplate) {
  std::ifstream sample(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/TestCtl.ini", std::ios::binary);
  std::string settings(std::istreambuf_iterator<char>(sample), {});
  const std::size_t section = settings.find("[Settings]\n");
  ASSERT_NE(section, std::string::npos);
  settings.insert(section + 11, "EnableOdriskCustom=1\n");
  WriteText(data_ + "#Demo/TestCtl.ini", settings);
  WriteText(data_ + "#Demo/Custom.cod", kWorksheetCodes);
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
}

}  // namespace
