#pragma once
// A changer file with its values between "{" and "}" in a fixed order, one "Name:<tabs>value"
// line each: read whole for a load, built up for a save that replaces the file in one step.
#include <string>

namespace veld {

class AtcConfigText {
 public:
  explicit AtcConfigText(std::string content = {});
  // The next line without its end, or false at the end of the text.
  bool NextLine(std::string& line);
  // The value after the first ':' of the next line (0 without one); false at the end. Integers
  // are decimal, hexadecimal after "0x" or octal after a leading 0.
  bool NextInt(long& value);
  bool NextReal(double& value);
  void Write(const std::string& text) { out_ += text; }
  const std::string& Written() const { return out_; }

 private:
  std::string in_;
  std::size_t at_ = 0;
  std::string out_;
};

// printf-style formatting of one value into a line of the file.
std::string AtcFormat(const char* format, double value);
std::string AtcFormat(const char* format, long value);
// The text after the first ':' of a line; empty without one.
std::string AtcValueText(const std::string& line);

}  // namespace veld
