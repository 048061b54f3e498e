/*
 * Exchanges one prompted number with its controls, and shapes filters and file names for file
 * dialogs.
 */
#include "platform/ui/ValuePrompt.h"

#include <filesystem>
#include <vector>

namespace vm::ui {

void ValuePromptModel::DoDataExchange(DataExchange& dx) {
  if (!dx.SaveAndValidate()) dx.Text(kPromptId, prompt);
  dx.Double(kValueId, value);
  // Equal or reversed limits switch the range check off.
  if (minimum < maximum) dx.MinMax(value, minimum, maximum);
}

std::string ToToolkitFilter(const std::string& filter) {
  if (filter.find('|') == std::string::npos) return filter;
  std::vector<std::string> parts;
  std::string part;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  std::string out;
  // Labels and patterns come in pairs: "Text|*.a;*.b" becomes "Text (*.a *.b)". A label with no
  // pattern after it is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  if (path.empty() || extension.empty()) return path;
  if (std::filesystem::path(path).has_extension()) return path;
  // "part" becomes "part.txt" with either "txt" or ".txt".
  return path + (extension.front() == '.' ? "" : ".") + extension;
}

}  // namespace vm::ui
