/*
 * Splits a configuration text held in memory into lines and turns the part after a line's first
 * colon into text, an integer or a real. The readers share one cursor, so values must be asked for
 * in the order in which the text holds them.
 */
#include "VELDMARK/tooling/AtcConfigText.h"

#include <cstdio>
#include <cstdlib>

namespace veld {

std::string AtcFormat(const char* format, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string AtcFormat(const char* format, long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string AtcValueText(const std::string& line) {
  const std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

AtcConfigText::AtcConfigText(std::string content) : in_(std::move(content)) {}

bool AtcConfigText::NextLine(std::string& line) {
  if (at_ >= in_.size()) return false;
  std::size_t end = in_.find('\n', at_);
  if (end == std::string::npos) end = in_.size();
  line = in_.substr(at_, end - at_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // One past the newline, so text ending in a newline gives no extra empty line.
  at_ = end + 1;
  return true;
}

bool AtcConfigText::NextInt(long& value) {
  std::string line;
  if (!NextLine(line)) return false;
  // Base 0 honours prefixes: 0x10 reads as 16 and 010 as 8. A line without a colon gives 0 and
  // still counts as read.
  value = std::strtol(AtcValueText(line).c_str(), nullptr, 0);
  return true;
}

bool AtcConfigText::NextReal(double& value) {
  std::string line;
  if (!NextLine(line)) return false;
  value = std::strtod(AtcValueText(line).c_str(), nullptr);
  return true;
}

}  // namespace veld
