#pragma once
// The numeric edit fields of a dialog. The site keeps one record per registered edit control,
// shows the stored value in the operator's units with the configured decimals, reads back what
// the operator typed (a number, or an expression where allowed), converts it to internal units
// (inches, the rotary axis's own units), clamps it to the field's limits and reports evaluation
// errors. It also relabels axis captions for the machine at hand.
//
// The site works on the dialog's controls through its DialogModel; the widget layer forwards the
// edit notifications (ConnectSmartEdit in SmartEditWidget.h).
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>

namespace vm::ui {
class DataExchange;
class DialogModel;
}  // namespace vm::ui

// Field flags.
inline constexpr std::uint16_t SEF_EXPRESSION = 1;
inline constexpr std::uint16_t SEF_ANGLE = 2;
inline constexpr std::uint16_t SEF_LENGTH = 8;

// Edit notification codes (high word of wParam) and the settings message.
inline constexpr std::uint32_t EN_KILLFOCUS = 0x200;
inline constexpr std::uint32_t EN_CHANGE = 0x300;
inline constexpr std::uint32_t WM_PROFILE_SETTINGS = 1237;

struct SmartEditField {
  std::int32_t id = 0;
  std::uint16_t flags = 0;
  std::int32_t acceptedOnce = 0;
  std::int32_t edited = 0;
  std::int32_t acceptedSinceLoad = 0;
  double value = 0;
};

// What the fields show depends on: units, the rotary axis's degrees per unit, the axes.
struct SmartEditMachine {
  bool metric = false;
  double dpi = 1.0;
  int axisCount = 0;
  char axisLetters[5] = {};
};

class CSmartEditSite {
 public:
  // VELDMARK's build reads its precisions from the application profile and its machine from the
  // core; VeldSetup's has fixed precisions (6 and 2), converts lengths by its units setting
  // only, and has no core.
  enum class Build { Veldmark, VeldSetup };

  explicit CSmartEditSite(Build build = Build::Veldmark);
  virtual ~CSmartEditSite();
  CSmartEditSite(const CSmartEditSite&) = delete;
  CSmartEditSite& operator=(const CSmartEditSite&) = delete;

  virtual double GetMaxValue(int id);
  virtual double GetMinValue(int id);
  virtual int GetPrecision(int id);

  void AttachDialog(vm::ui::DialogModel* owner);
  // Reads `ValueDispPrec` and `AngleDispPrec` of [Defaults] again (wParam 0 only) and reformats
  // every field.
  void ReloadPrecisions(std::uintptr_t wParam);
  int AddSmartEdit(int id, std::uint16_t flags, double initial);
  // The exchange of a registered field (a plain double exchange for other ids). Saving an
  // edited entry that cannot be evaluated fails the exchange on that field (the error text is
  // shown once, by the dialog).
  void DDX_SmartValue(vm::ui::DataExchange& dx, int id, double& value);
  // EN_CHANGE marks a field edited; EN_KILLFOCUS handles an edited entry. Always 0.
  int OnEditNotify(std::uintptr_t wParam, std::intptr_t lParam);
  void RefreshAllEdits();
  // Relabels captions holding ".<axis><code>..." (list ends with -1).
  void SetAxisLabels(const int* ids, bool rates);

  const SmartEditField* Field(int id) const;
  int ValuePrecision() const { return valuePrecision_; }
  int AnglePrecision() const { return anglePrecision_; }
  // How a control is hidden (the widget layer); the site remembers the ids it hid.
  void SetControlHider(std::function<void(int)> hider) { hider_ = std::move(hider); }
  bool IsHidden(int id) const { return hidden_.count(id) != 0; }
  // VeldSetup's units setting (lengths in millimetres).
  void SetSetupMetric(bool metric) { setupMetric_ = metric; }

 protected:
  // The machine the fields are shown for: the core's units and axes and the machine's `DPI`.
  virtual SmartEditMachine Machine() const;
  void FormatField(SmartEditField& field);
  // 0, or the evaluator's error code (the value is then unchanged).
  int ParseField(SmartEditField& field);

 private:
  // Handles an edited entry as on loss of focus; the error code (0 when it was accepted).
  int AcceptEdited(SmartEditField& field, bool showError);

  Build build_;
  vm::ui::DialogModel* owner_ = nullptr;
  int valuePrecision_ = 4;
  int anglePrecision_ = 2;
  bool setupMetric_ = false;
  std::unique_ptr<std::map<std::uint16_t, SmartEditField>> fields_;
  std::function<void(int)> hider_;
  std::set<int> hidden_;
  std::set<int> rejected_;  // fields whose text the evaluator rejected and nobody replaced
};
