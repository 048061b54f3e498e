/*
 * Manages numeric edit fields for dialogs: it shows stored values, reads back what is typed and
 * limits the range. A field is registered with AddSmartEdit, loaded through DDX_SmartValue, marked
 * by a change notice, and parsed when focus leaves or the dialog saves. FormatField and ParseField
 * convert in opposite directions, so a change to one needs its counterpart in the other; lengths
 * are stored in inches whatever the display shows. AttachDialog starts an empty field map, so
 * fields are added after it.
 */
#include "common/machines/SmartEditSite.h"

#include <cstdio>
#include <cstdlib>

#include "common/machines/MachinesHost.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogModel.h"

namespace smart_edit_detail {

constexpr double kDefaultMax = 1000000.0;
constexpr double kDefaultMin = -1000000.0;
constexpr double kMmPerInch = 25.4;
constexpr double kInchPerMm = 0.03937007874015748;
constexpr int kSetupValuePrecision = 6;

// Precisions are single digits.
int ClampDigit(long value) { return value < 0 ? 0 : (value > 9 ? 9 : static_cast<int>(value)); }

// "%.<p>lf" with trailing zeros after the point removed, and the point when nothing follows it.
std::string FormatTrimmed(double value, int precision) {
  char format[8];
  // Precision 4 produces the format "%.4lf"; the clamp to one digit keeps it within the 8
  // characters.
  std::snprintf(format, sizeof format, "%%.%dlf", ClampDigit(precision));
  // The largest double prints 309 digits before the point, so even with a sign and nine decimals
  // the text fits.
  char text[400];
  std::snprintf(text, sizeof text, format, value);
  std::string result = text;
  // Zeros are stripped only when there is a point: "25.400" becomes "25.4", but 100 at precision 0
  // stays "100".
  if (result.find('.') != std::string::npos) {
    while (!result.empty() && result.back() == '0') result.pop_back();
    if (!result.empty() && result.back() == '.') result.pop_back();
  }
  return result;
}

// VeldSetup's fields take the reduced evaluator: arithmetic and the nine functions only. Each
// evaluator rewrites the text itself; rewriting it here first would upper-case the function codes
// and make every function an invalid character.
double Evaluate(const std::string& text, int* error, bool reduced) {
  return GetMachinesHost().Evaluate(text, reduced, error);
}

}  // namespace smart_edit_detail

using namespace smart_edit_detail;

CSmartEditSite::CSmartEditSite(Build build) : build_(build) {
  if (build_ == Build::VeldSetup) valuePrecision_ = kSetupValuePrecision;
}

CSmartEditSite::~CSmartEditSite() = default;

double CSmartEditSite::GetMaxValue(int) { return kDefaultMax; }
double CSmartEditSite::GetMinValue(int) { return kDefaultMin; }
int CSmartEditSite::GetPrecision(int) { return valuePrecision_; }

SmartEditMachine CSmartEditSite::Machine() const {
  SmartEditMachine machine;
  // This build does not ask the host; it combines its own metric flag with the defaults of
  // SmartEditMachine.
  if (build_ == Build::VeldSetup) {
    machine.metric = setupMetric_;
    return machine;
  }
  machine = GetMachinesHost().Machine();
  // ParseField divides by dpi, so a zero is replaced by 1, which leaves angles unscaled.
  if (machine.dpi == 0) machine.dpi = 1.0;
  return machine;
}

void CSmartEditSite::AttachDialog(vm::ui::DialogModel* owner) {
  owner_ = owner;
  fields_ = std::make_unique<std::map<std::uint16_t, SmartEditField>>();
  ReloadPrecisions(0);
}

void CSmartEditSite::ReloadPrecisions(std::uintptr_t wParam) {
  // A nonzero wParam changes nothing, and VeldSetup keeps the precision of 6 set in the
  // constructor.
  if (wParam != 0 || build_ == Build::VeldSetup) return;
  CMachinesHost& host = GetMachinesHost();
  valuePrecision_ = ClampDigit(host.GetDisplayPrecision("ValueDispPrec", 4));
  anglePrecision_ = ClampDigit(host.GetDisplayPrecision("AngleDispPrec", 2));
  RefreshAllEdits();
}

// The key is the low 16 bits of the id, the part a notice carries in wParam. Adding the same id
// again replaces the field, and nothing is written to the control yet.
int CSmartEditSite::AddSmartEdit(int id, std::uint16_t flags, double initial) {
  if (!fields_) fields_ = std::make_unique<std::map<std::uint16_t, SmartEditField>>();
  SmartEditField field;
  field.id = id;
  field.flags = flags;
  field.value = initial;
  (*fields_)[static_cast<std::uint16_t>(id & 0xFFFF)] = field;
  return 1;
}

const SmartEditField* CSmartEditSite::Field(int id) const {
  if (!fields_) return nullptr;
  auto it = fields_->find(static_cast<std::uint16_t>(id & 0xFFFF));
  return it == fields_->end() ? nullptr : &it->second;
}

void CSmartEditSite::FormatField(SmartEditField& field) {
  int precision = GetPrecision(field.id);
  double value = field.value;
  const SmartEditMachine machine = Machine();
  // Millimetres get one decimal fewer than inches: at precision 4, 1.23456 inches becomes
  // 31.357824 and is shown as "31.358".
  if ((field.flags & SEF_LENGTH) && machine.metric) {
    value *= kMmPerInch;
    if (precision > 0) --precision;
  } else if ((field.flags & SEF_ANGLE) && build_ == Build::Veldmark) {
    value *= machine.dpi;
    precision = anglePrecision_;
  }
  if (owner_ != nullptr) owner_->Controls().SetText(field.id, FormatTrimmed(value, precision));
  // The control now shows the stored value, so neither an edit nor a rejection is pending any
  // more.
  field.edited = 0;
  rejected_.erase(field.id);
}

int CSmartEditSite::ParseField(SmartEditField& field) {
  const std::string text = owner_ != nullptr ? owner_->Controls().GetText(field.id) : std::string();
  double value = field.value;
  // Empty text keeps the old value, which is already in stored units and must skip the conversion
  // below.
  if (!text.empty()) {
    if (field.flags & SEF_EXPRESSION) {
      int error = 0;
      value = Evaluate(text, &error, build_ == Build::VeldSetup);
      // Leaves before field.value is assigned, so a refused expression keeps the previous value.
      if (error != 0) return error;
    } else {
      value = std::atof(text.c_str());
    }
    const SmartEditMachine machine = Machine();
    if ((field.flags & SEF_LENGTH) && machine.metric) {
      value *= kInchPerMm;
    } else if ((field.flags & SEF_ANGLE) && build_ == Build::Veldmark) {
      value /= machine.dpi;
    }
  }
  // The limits apply after conversion to stored units: on a metric machine the default maximum is
  // 1000000 inches, not millimetres.
  if (GetMaxValue(field.id) < value) {
    value = GetMaxValue(field.id);
  } else if (GetMinValue(field.id) > value) {
    value = GetMinValue(field.id);
  }
  field.value = value;
  return 0;
}

// On success the control is rewritten from the stored value, so an expression is replaced by its
// result. On failure the typed text stays and the id goes into rejected_, because the edited mark
// is cleared either way.
int CSmartEditSite::AcceptEdited(SmartEditField& field, bool showError) {
  const int error = ParseField(field);
  if (error != 0) {
    rejected_.insert(field.id);
    if (showError) {
      CMachinesHost& host = GetMachinesHost();
      host.ShowMessage(host.ErrorText(error));
    }
  } else {
    FormatField(field);
  }
  field.acceptedOnce = 1;
  field.acceptedSinceLoad = 1;
  field.edited = 0;
  return error;
}

// The high word of wParam is the notice code and the low word the control id. A change only marks
// the field; parsing waits until focus leaves.
int CSmartEditSite::OnEditNotify(std::uintptr_t wParam, std::intptr_t) {
  const std::uint32_t code = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
  if ((code != EN_KILLFOCUS && code != EN_CHANGE) || !fields_) return 0;
  auto it = fields_->find(static_cast<std::uint16_t>(wParam & 0xFFFF));
  if (it == fields_->end()) return 0;
  SmartEditField& field = it->second;
  if (code == EN_CHANGE) {
    field.edited = 1;
  } else if (field.edited) {
    AcceptEdited(field, true);
  }
  return 0;
}

void CSmartEditSite::DDX_SmartValue(vm::ui::DataExchange& dx, int id, double& value) {
  SmartEditField* field = nullptr;
  if (fields_) {
    auto it = fields_->find(static_cast<std::uint16_t>(id & 0xFFFF));
    if (it != fields_->end()) field = &it->second;
  }
  if (field == nullptr) {
    // An id that was never registered is exchanged as a plain number, without units or limits.
    dx.Double(id, value);
    return;
  }
  if (dx.Failed()) return;
  if (!dx.SaveAndValidate()) {
    field->value = value;
    field->acceptedSinceLoad = 0;
    FormatField(*field);
    return;
  }
  // An entry rejected earlier is still in the control: it must not pass as the old value.
  if (field->edited || rejected_.count(field->id) != 0) {
    const int error = AcceptEdited(*field, false);
    if (error != 0) {
      // The operator's text stays; the dialog shows the text once and keeps the focus here.
      dx.Fail(id, GetMachinesHost().ErrorText(error));
      return;
    }
  }
  // A field that was not edited returns its value as loaded, not the rounded number on display.
  value = field->value;
}

// Writes from the stored values, so text typed but not yet accepted is replaced.
void CSmartEditSite::RefreshAllEdits() {
  if (!fields_) return;
  for (auto& entry : *fields_) FormatField(entry.second);
}

// Rewrites label templates made of a dot, an axis digit 0 to 3 and a code; the id list ends with
// -1. If axis 1 has the letter Y, ".1l" becomes "&Y:", and ".0.Speed" becomes "Speed". A finished
// label such as "mm" does not match the pattern and is left alone on a second call.
void CSmartEditSite::SetAxisLabels(const int* ids, bool rates) {
  if (owner_ == nullptr || ids == nullptr || build_ == Build::VeldSetup) return;
  const SmartEditMachine machine = Machine();
  for (const int* id = ids; *id != -1; ++id) {
    const std::string text = owner_->Controls().GetText(*id);
    if (text.size() < 3 || text[0] != '.' || text[1] < '0' || text[1] > '3') continue;
    const int axis = text[1] - '0';
    if (axis >= machine.axisCount) {
      hidden_.insert(*id);
      if (hider_) hider_(*id);
      continue;
    }
    char code = text[2];
    // With rates set, ".0u" is read as ".0f" and gives "in/min" instead of "in".
    if (code == 'u' && rates) code = 'f';
    std::string label;
    switch (code) {
      case '.':
        label = text.substr(3);
        break;
      case 'l': {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "&%c:", machine.axisLetters[axis]);
        label = buffer;
        break;
      }
      case 'u':
        label = machine.metric ? "mm" : "in";
        break;
      case 'f':
        label = axis == 3 ? "deg/min" : (machine.metric ? "mm/min" : "in/min");
        break;
      default:
        continue;
    }
    owner_->Controls().SetText(*id, label);
  }
}
