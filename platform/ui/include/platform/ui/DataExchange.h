#pragma once
// Data exchange between a dialog's member values and its controls, by control identifier,
// with validation. It runs over a ControlStore, so a dialog's exchange and validation run
// the same against real widgets and against MemoryControls in a test.
#include <map>
#include <string>
#include <string_view>

namespace vm::ui {

// The controls of a dialog as the exchange sees them.
class ControlStore {
 public:
  virtual ~ControlStore() = default;
  virtual bool HasControl(int id) const = 0;
  virtual std::string GetText(int id) const = 0;
  virtual void SetText(int id, std::string_view text) = 0;
  // Check boxes: 0 clear, 1 checked, 2 indeterminate.
  virtual int GetCheck(int id) const = 0;
  virtual void SetCheck(int id, int state) = 0;
  // Lists and combo boxes: the selected index, -1 for none.
  virtual int GetSelection(int id) const = 0;
  virtual void SetSelection(int id, int index) = 0;
  virtual void SetFocus(int id) = 0;
  virtual void Enable(int id, bool enabled) = 0;
};

// Controls held in memory; what a test or a headless dialog exchanges with.
class MemoryControls : public ControlStore {
 public:
  struct Control {
    std::string text;
    int check = 0;
    int selection = -1;
    bool enabled = true;
  };
  bool HasControl(int id) const override { return controls_.count(id) != 0; }
  std::string GetText(int id) const override;
  void SetText(int id, std::string_view text) override { controls_[id].text = text; }
  int GetCheck(int id) const override;
  void SetCheck(int id, int state) override { controls_[id].check = state; }
  int GetSelection(int id) const override;
  void SetSelection(int id, int index) override { controls_[id].selection = index; }
  void SetFocus(int id) override { focus_ = id; }
  void Enable(int id, bool enabled) override { controls_[id].enabled = enabled; }

  int Focus() const { return focus_; }
  bool IsEnabled(int id) const;

 private:
  std::map<int, Control> controls_;
  int focus_ = 0;
};

// Framework message numbers of the exchange's failure texts.
inline constexpr int kMsgParseInt = 61712;         // "Enter an integer."
inline constexpr int kMsgParseReal = 61713;        // "Enter a number."
inline constexpr int kMsgParseIntRange = 61714;    // "Enter an integer between %1 and %2."
inline constexpr int kMsgParseRealRange = 61715;   // "Enter a number between %1 and %2."
inline constexpr int kMsgParseStringSize = 61716;  // "Enter no more than %1 characters."

// One exchange. Saving reads and validates the controls into the members; loading writes the
// members into the controls. The first failure stops the exchange: later calls do nothing,
// and the owner shows FailureText and puts the focus on FailedControl.
class DataExchange {
 public:
  DataExchange(ControlStore& controls, bool saveAndValidate) : controls_(controls), save_(saveAndValidate) {}

  bool SaveAndValidate() const { return save_; }
  ControlStore& Controls() { return controls_; }
  bool Failed() const { return failedControl_ != 0; }
  int FailedControl() const { return failedControl_; }
  int FailureMessageId() const { return failureId_; }
  const std::string& FailureText() const { return failureText_; }
  // Ends the exchange as failed on the control with a text of the dialog's own.
  void Fail(int controlId, std::string text, int messageId = 0);

  void Text(int id, std::string& value);
  void Int(int id, int& value);
  void Long(int id, long& value);
  void UInt(int id, unsigned& value);
  // Shown with 15 significant digits, as "%.15g".
  void Double(int id, double& value);
  void Check(int id, int& value);
  void Selection(int id, int& index);

  // Validation of the value just exchanged; applies only while saving, and fails on the
  // control of the last exchange call.
  void MinMax(int value, int min, int max);
  void MinMax(long value, long min, long max);
  void MinMax(double value, double min, double max);
  void MaxChars(const std::string& value, std::size_t count);

 private:
  bool Active(int id);
  ControlStore& controls_;
  bool save_;
  int lastControl_ = 0;
  int failedControl_ = 0;
  int failureId_ = 0;
  std::string failureText_;
};

// The framework text of a failure message number with %1 and %2 filled in.
std::string FrameworkMessageText(int messageId, std::string_view arg1 = {}, std::string_view arg2 = {});

// Strict number parsing as the exchange does it: blanks around the number are allowed,
// anything else makes the entry invalid.
bool ParseLong(std::string_view text, long& value);
bool ParseDouble(std::string_view text, double& value);
// "%.15g", the way a double is shown in a field.
std::string FormatDouble(double value);

}  // namespace vm::ui
