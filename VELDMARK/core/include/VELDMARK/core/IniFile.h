#pragma once
// The reader and writer of one INI file. The object does not own the file: every access goes to
// the file by path, so nothing is cached and writes are visible at once. Integers are read with
// "%li" (decimal, 0x hexadecimal, leading-0 octal) and written "%ld"; doubles are written "%.12g".

#include <string>

class CIniFile {
 public:
  // path: the file (empty when null); section: the first current section, or null.
  CIniFile(const char* path, const char* section);

  // A name becomes the current section, and the default section when that is still empty. Null
  // restores the current section from the default section.
  void SetSection(const char* name);
  const std::string& GetSection() const { return section_; }
  const std::string& GetPath() const { return path_; }

  // At most 4095 characters. A null section lists the sections, a null key the keys of the
  // section: the names each followed by a zero, and one more zero.
  std::string ReadString(const char* section, const char* key, const char* defaultValue) const;
  // The number when the text scans as one with "%li", else the default.
  long ReadInt(const char* section, const char* key, long defaultValue) const;
  // As ReadInt with "%lf".
  double ReadDouble(const char* section, const char* key, double defaultValue) const;
  // '0', 'F' or 'N' first (any case): false; '1', 'T' or 'Y': true; otherwise whether the number
  // read from the text is nonzero. An empty text gives the default.
  bool ReadBool(const char* section, const char* key, bool defaultValue) const;

  bool WriteString(const char* section, const char* key, const char* value) const;
  bool WriteInt(const char* section, const char* key, long value) const;
  bool WriteDouble(const char* section, const char* key, double value) const;

 private:
  std::string path_;
  std::string section_;
  std::string defaultSection_;
};

// Reading numbers as the profile helpers do: the "%li" scan (nullopt-like false when no number
// starts the text) and the "%lf" scan.
bool ScanLongText(const std::string& text, long& value);
bool ScanDoubleText(const std::string& text, double& value);
// "%.12g".
std::string FormatDouble12g(double value);
