#pragma once
// The configuration sheet: the setup program's only window. It reads every value of its Welcome
// and General pages before it opens and writes them back only when it closes with OK.
#include <functional>
#include <string>
#include <vector>

#include "VeldSetup/PropGeneral.h"
#include "VeldSetup/PropOpening.h"
#include "VeldSetup/PropOptions.h"
#include "platform/ui/PropertySheetModel.h"

class CVeldSetupApp;
struct DibPaletteEntry;

// Sent to the sheet's pages as it is destroyed: wParam 1 when it ended with OK, else 0 (the
// Options page learns from it whether it was cancelled; CPropOptions::OnSheetResult).
inline constexpr unsigned UWM_SHEET_RESULT = 1123;

class CConfigureSheet : public vm::ui::PropertySheetModel {
 public:
  // The sheet's large and small icon.
  static constexpr int kIconId = 128;

  CConfigureSheet(CVeldSetupApp& app, std::string caption, int startPage);

  // Adds the pages (Welcome, General, Options), reads the values, runs the sheet on its start
  // page, lets the Options page commit as the sheet goes and, on OK, writes the values. The
  // modal result (kIdOk or kIdCancel).
  int DoModal();
  int StartPage() const { return startPage_; }
  // The sheet's window goes with that result: the pages learn how it ended (UWM_SHEET_RESULT),
  // then the Options page commits while its panels still exist. Once per sheet.
  void OnSheetDestroy(int result);

  // Keeps the palette of the picture shown and answers the previous one. Pictures are drawn in
  // true colour, so nothing needs realising.
  using Palette = std::vector<DibPaletteEntry>;
  const Palette* SetPalette(const Palette* palette);
  const Palette* GetPalette() const { return palette_; }

  CPropOpening& Welcome() { return welcome_; }
  CPropGeneral& General() { return general_; }
  CPropOptions& Options() { return options_; }

  // The values of the pages from their files, and back (the writes report a file that cannot
  // be written).
  void ReadValues();
  void WriteValues();

  // How the sheet is shown: the program installs its widgets; without a runner the sheet ends
  // with Cancel at once (nothing can be changed without an operator).
  using Runner = std::function<int(CConfigureSheet&)>;
  static void SetRunner(Runner runner);

 private:
  CVeldSetupApp& app_;
  int startPage_;
  CPropOpening welcome_;
  CPropGeneral general_;
  CPropOptions options_;
  const Palette* palette_ = nullptr;
  bool sheetDestroyed_ = false;
};
