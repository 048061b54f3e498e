#pragma once
// The General page (dialog 188): the machine's default L-factor, run feed rate and arc radii
// deviation, the tool shaft height, and the interpreter's settings (run offline, subprogram
// limits, decimal places). Lengths are kept in inches and shown in the units of g_bInchUnits.
#include "common/machines/DlgBase.h"

// The eight values of the page with their defaults ("Defa&ults" restores these).
struct GeneralSettings {
  double lFactor = -1.0;      // `DefaultLFactor`, machine profile
  int runOffline = 0;         // `RunOffline` [Settings], data-folder settings file
  double runFeed = 10.0;      // `DefaultRunFeed`, machine profile, inches per minute
  int maxSubs = 20;           // `MaxSubs` [FlowCtl], data-folder settings file
  int maxSubDepth = 20;       // `MaxSubDepth` [FlowCtl], data-folder settings file
  double arcDeviation = 0.002;  // `MaxArcRadiiDif`, machine profile, inches
  int decimals = 4;           // `ValueDispPrec` [Defaults], data-folder settings file
  double shaftHeight = 1.0;   // `ShaftHeight` [Tools], tool library, inches
};

class CPropGeneral : public CPropertyPageBase {
 public:
  static constexpr int kTemplateId = 188;
  static constexpr const char* kCaption = "General";
  static constexpr int kIdMaxSubs = 1005;
  static constexpr int kIdMaxSubDepth = 1006;
  static constexpr int kIdArcDeviation = 1007;
  static constexpr int kIdLFactor = 1008;
  static constexpr int kIdRunFeed = 1009;
  static constexpr int kIdDecimals = 1010;
  static constexpr int kIdShaftHeight = 1012;
  static constexpr int kIdRunOffline = 1013;
  static constexpr int kIdDefaults = 1016;

  // A spin button, the read-only edit it steps and its range.
  struct SpinRange {
    int spin;
    int edit;
    int lower;
    int upper;
  };
  static constexpr SpinRange kSpins[] = {{1011, kIdDecimals, 1, 8},
                                         {1014, kIdMaxSubs, 1, 100},
                                         {1015, kIdMaxSubDepth, 1, 100}};

  CPropGeneral();

  GeneralSettings m_values;

  bool OnInitDialog() override;
  // Reformats the numeric fields in the current units; later activations reload the controls.
  bool OnSetActive() override;
  // "Defa&ults": every value back to its default (the units stay).
  void OnDefaults();

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
  // Lengths are shown in millimetres while g_bInchUnits is 0.
  SmartEditMachine Machine() const override;

 private:
  bool firstActive_ = true;
};
