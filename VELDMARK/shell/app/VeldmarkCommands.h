#pragma once
// The frame's machine commands in the program: the command table bound to the frame's commands,
// its menus ("&Machine", "&Tools", "&View" and the settings items of "&Setup"), and the program's
// side of the table (application state, bars, dialogs).
#include <memory>

#include "VELDMARK/shell/commands/CommandDialogWidgets.h"
#include "VELDMARK/shell/commands/CommandTable.h"

class CMainFrame;
class QMenu;

class VeldmarkCommands : public CommandHost {
 public:
  explicit VeldmarkCommands(CMainFrame& frame);
  ~VeldmarkCommands() override;

  // Adds the menus before `before` (null: at the end), puts the settings commands into `setup`
  // and binds every command of the table to the frame.
  void Install(QMenu* before, QMenu* setup);
  CommandTable& Table() { return *table_; }

  std::uint32_t StateFlags() override;
  bool StandardEnabled(int id) override;
  SecurityTable& Rights() override;
  int DocumentCommandState(int id) override;
  void* ParentWindow() override;
  bool Has(int command) override;
  int Run(int command) override;
  int EnterAdminPassword() override;
  void RunPreferences() override;
  void SaveSettings() override;
  void RestoreSettings() override;
  int RunSetPosition() override;
  int RunGoto(const double* target) override;
  int RunBacklash() override;
  int RunSoftLimits() override;
  int RunOffsets() override;
  int RunRefPt(int& mode) override;
  int RunSetupCS(std::vector<std::array<double, 4>>& rows, int& active) override;
  bool AskStationTool(int station) override;
  std::string ToolDiameterText(int tool) override;
  int BarVisible(int bar) override;
  void ShowBar(int bar, bool show) override;
  bool BarDockable(int bar) override;
  void ToggleDockable(int bar) override;
  int ToolBarVisible(int id) override;
  void ShowToolBar(int id, bool show) override;
  void ResumePaused() override;
  void Beep() override;
  void StatusText(const std::string& text) override;
  void RedrawToolChanger() override;
  void SetUnits(bool inch) override;
  void SelectCoordSystem(int n) override;
  bool ZeroPosition() override;
  int LoadSpindleTool(int tool) override;
  void PostCommand(int id) override;

 private:
  // "Setup Tool &Wizard...": the wizard beside the main window, the tool-window flag set while it is open.
  bool OpenToolWizard();
  void Bind(int id);
  void FillStationMenu(QMenu* menu, int placeholder, bool insert);

  CMainFrame& frame_;
  WidgetModalRunner runner_;
  std::unique_ptr<CommandTable> table_;
};
