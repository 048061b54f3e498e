#pragma once
// The Welcome page (dialog 187): the units in which values are shown, the picture and the machine
// being configured.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/PropertySheetModel.h"

class CConfigureSheet;
class CVeldSetupApp;
struct DibPaletteEntry;

class CPropOpening : public vm::ui::PropertyPageModel {
 public:
  static constexpr int kTemplateId = 187;
  static constexpr const char* kCaption = "Welcome";
  static constexpr int kIdInch = 1000;  // first of the radio group
  static constexpr int kIdMetric = 1001;
  static constexpr int kIdPicture = 1004;
  static constexpr int kIdPictureFrame = 1008;
  static constexpr int kIdSelectMachine = 1011;
  static constexpr int kIdMachineText = 1012;
  // The bitmap resource the picture button shows.
  static constexpr int kPictureId = 130;

  CPropOpening(CVeldSetupApp& app, CConfigureSheet& sheet);

  // The radio index: 0 "&Inch", 1 "&Metric".
  int m_nUnits = 0;
  // The picture's palette (null when the picture did not load or has none); the widget that
  // loads the picture sets it.
  const std::vector<DibPaletteEntry>* m_pPalette = nullptr;

  bool OnInitDialog() override;
  // Hands the palette to the sheet; later activations reload the controls from the members.
  bool OnSetActive() override;

  // The text of control 1012 for the machine being configured.
  std::string MachineText() const;

  // How a control is hidden (the widget layer); the page remembers the ids it hid.
  void SetControlHider(std::function<void(int)> hider) { hider_ = std::move(hider); }
  bool IsHidden(int id) const { return hidden_.count(id) != 0; }

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  CVeldSetupApp& app_;
  CConfigureSheet& sheet_;
  bool firstActive_ = true;
  std::function<void(int)> hider_;
  std::set<int> hidden_;
};
