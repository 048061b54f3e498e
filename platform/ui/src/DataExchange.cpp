/*
 * Moves dialog values between variables and controls, one direction per exchange: with save_ set,
 * a control's content is read into the variable, otherwise the variable is written to the control.
 * The first failure is recorded by Fail, and the transfers and limit checks after it return
 * without effect. Limit checks name no control but blame the one last transferred, so each must
 * directly follow its transfer. Numbers are parsed and formatted by the free functions, which
 * leave the variable alone when the text is not acceptable.
 */
#include "platform/ui/DataExchange.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace vm::ui {

std::string MemoryControls::GetText(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? std::string() : it->second.text;
}
int MemoryControls::GetCheck(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? 0 : it->second.check;
}
int MemoryControls::GetSelection(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? -1 : it->second.selection;
}
// A control that is not in the map counts as enabled, while the other getters answer with empty
// text, 0 or -1.
bool MemoryControls::IsEnabled(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() || it->second.enabled;
}

// An unknown message gives an empty string. The arguments replace the first %1 and then the first
// %2: 1 and 9 give "Enter an integer between 1 and 9."
std::string FrameworkMessageText(int messageId, std::string_view arg1, std::string_view arg2) {
  std::string text;
  switch (messageId) {
    case kMsgParseInt: text = "Enter an integer."; break;
    case kMsgParseReal: text = "Enter a number."; break;
    case kMsgParseIntRange: text = "Enter an integer between %1 and %2."; break;
    case kMsgParseRealRange: text = "Enter a number between %1 and %2."; break;
    case kMsgParseStringSize: text = "Enter no more than %1 characters."; break;
    default: return {};
  }
  for (auto [key, arg] : {std::pair{std::string_view("%1"), arg1}, std::pair{std::string_view("%2"), arg2}}) {
    auto pos = text.find(key);
    if (pos != std::string::npos) text.replace(pos, key.size(), arg);
  }
  return text;
}

namespace {
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

// value changes only on success. Blanks at both ends are dropped first because the parse must stop
// exactly at the last character: "12 " gives 12, while "12x" and "1 2" fail.
bool ParseLong(std::string_view text, long& value) {
  std::string s(TrimBlanks(text));
  if (s.empty()) return false;
  // strtol does not reset errno on success, so a stale ERANGE would reject a valid number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno == ERANGE || end != s.c_str() + s.size()) return false;
  value = v;
  return true;
}

bool ParseDouble(std::string_view text, double& value) {
  std::string s(TrimBlanks(text));
  if (s.empty()) return false;
  // The C locale's decimal point, whatever the process locale is.
  std::istringstream in(s);
  in.imbue(std::locale::classic());
  double v = 0;
  in >> v;
  if (in.fail() || !in.eof() || !std::isfinite(v)) {
    // istringstream stops before a trailing character without failing; also reject
    // "inf"/"nan" which a user never means.
    return false;
  }
  value = v;
  return true;
}

std::string FormatDouble(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // 15 digits show 0.1 as 0.1; 17 would show 0.10000000000000001.
  out.precision(15);
  out << value;
  return out.str();
}

void DataExchange::Fail(int controlId, std::string text, int messageId) {
  // Keeps the first failure, so message and focus belong to the earliest bad control.
  if (Failed()) return;
  failedControl_ = controlId != 0 ? controlId : -1;
  failureText_ = std::move(text);
  failureId_ = messageId;
  controls_.SetFocus(controlId);
}

bool DataExchange::Active(int id) {
  if (Failed()) return false;
  lastControl_ = id;
  return true;
}

void DataExchange::Text(int id, std::string& value) {
  if (!Active(id)) return;
  if (save_) value = controls_.GetText(id);
  else controls_.SetText(id, value);
}

void DataExchange::Long(int id, long& value) {
  if (!Active(id)) return;
  if (!save_) {
    controls_.SetText(id, std::to_string(value));
    return;
  }
  long v = 0;
  if (!ParseLong(controls_.GetText(id), v)) return Fail(id, FrameworkMessageText(kMsgParseInt), kMsgParseInt);
  value = v;
}

void DataExchange::Int(int id, int& value) {
  if (!Active(id)) return;
  // When loading, Long shows this value; when saving, it replaces v with the parsed number.
  long v = value;
  Long(id, v);
  if (!save_ || Failed()) return;
  // Where long has 64 bits, 3000000000 parses but does not fit an int, so it is refused here and
  // value stays as it was.
  if (v < INT_MIN || v > INT_MAX) return Fail(id, FrameworkMessageText(kMsgParseInt), kMsgParseInt);
  value = static_cast<int>(v);
}

void DataExchange::UInt(int id, unsigned& value) {
  if (!Active(id)) return;
  if (!save_) {
    controls_.SetText(id, std::to_string(value));
    return;
  }
  long v = 0;
  // "-1" parses as a long and would wrap to a huge unsigned number, hence the sign test before the
  // casts.
  if (!ParseLong(controls_.GetText(id), v) || v < 0 || static_cast<unsigned long>(v) > UINT_MAX)
    return Fail(id, FrameworkMessageText(kMsgParseInt), kMsgParseInt);
  value = static_cast<unsigned>(v);
}

void DataExchange::Double(int id, double& value) {
  if (!Active(id)) return;
  if (!save_) {
    controls_.SetText(id, FormatDouble(value));
    return;
  }
  double v = 0;
  if (!ParseDouble(controls_.GetText(id), v)) return Fail(id, FrameworkMessageText(kMsgParseReal), kMsgParseReal);
  value = v;
}

void DataExchange::Check(int id, int& value) {
  if (!Active(id)) return;
  if (save_) value = controls_.GetCheck(id);
  else controls_.SetCheck(id, value);
}

void DataExchange::Selection(int id, int& index) {
  if (!Active(id)) return;
  if (save_) index = controls_.GetSelection(id);
  else controls_.SetSelection(id, index);
}

void DataExchange::MinMax(int value, int min, int max) { MinMax(static_cast<long>(value), static_cast<long>(min), static_cast<long>(max)); }

void DataExchange::MinMax(long value, long min, long max) {
  // Limits apply to what the user entered; a value on its way to a control is not judged.
  if (!save_ || Failed()) return;
  if (value < min || value > max)
    Fail(lastControl_, FrameworkMessageText(kMsgParseIntRange, std::to_string(min), std::to_string(max)), kMsgParseIntRange);
}

void DataExchange::MinMax(double value, double min, double max) {
  if (!save_ || Failed()) return;
  if (value < min || value > max)
    Fail(lastControl_, FrameworkMessageText(kMsgParseRealRange, FormatDouble(min), FormatDouble(max)), kMsgParseRealRange);
}

void DataExchange::MaxChars(const std::string& value, std::size_t count) {
  if (!save_ || Failed()) return;
  if (value.size() > count)
    Fail(lastControl_, FrameworkMessageText(kMsgParseStringSize, std::to_string(count)), kMsgParseStringSize);
}

}  // namespace vm::ui
