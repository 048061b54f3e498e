#pragma once
// The library's in-memory INI document: an ordered list of sections, each an ordered list of
// values and comment lines, kept exactly as read (names and values are not trimmed, duplicates
// stay). This dialect differs on purpose from the programs' trimming profile access.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VMKCfgCtl/IniText.h"

namespace vmkcfg {

// Entry states shared by values and sections.
enum : int32_t { kStateLoaded = 0, kStateChanged = 1, kStateDeleted = 2 };

// One line of a section: a value "name=value" or a comment line (name = the whole line).
class INIValue {
 public:
  INIValue() = default;
  INIValue(const std::string& name, const std::string& value) { Set(name, value); }
  virtual ~INIValue() = default;

  // Stores name and value, marks a comment line (name begins with ';'), state 0; returns 1.
  virtual int Set(const std::string& name, const std::string& value);
  std::unique_ptr<INIValue> Clone() const;

  std::string m_strName;
  std::string m_strValue;
  int32_t m_nState = kStateLoaded;
  int32_t m_bComment = 0;
  int32_t m_nFlags = 0;  // bit 0: the section already held a value of this name when read
};

class INISection {
 public:
  INISection() = default;
  explicit INISection(const std::string& name) { SetName(name); }
  virtual ~INISection() = default;

  virtual int SetName(const std::string& name);
  virtual int AddValue(std::unique_ptr<INIValue> value);
  virtual std::unique_ptr<INISection> Clone() const;

  // The first value (not a comment line) of that name, case ignored; deleted values included.
  INIValue* FindValue(const std::string& name) const;
  // Replaces the text of the value FindValue finds (state unchanged) and returns 0, or
  // appends a new value and returns 1.
  int SetValue(const std::string& name, const std::string& text);

  std::string m_strName;
  int32_t m_nState = kStateLoaded;
  std::vector<std::unique_ptr<INIValue>> m_values;
  int32_t m_nFlags = 0;  // bit 0: duplicate section name; bit 1: received a duplicate value
};

class CMemINI {
 public:
  CMemINI() = default;
  CMemINI(const CMemINI&) = delete;
  CMemINI& operator=(const CMemINI&) = delete;
  virtual ~CMemINI() = default;

  // An empty name returns 0 and changes nothing; otherwise adds a new section (state 0).
  virtual int AddSection(const std::string& name);
  // Adds one line (already stripped of leading white space) to the current section.
  virtual int ParseLine(const std::string& line);
  // Appends the section, flags it when the name already exists, makes it current.
  virtual int AddSectionObj(std::unique_ptr<INISection> section);

  // The first section of that name, case ignored; deleted sections included.
  INISection* FindSection(const std::string& name) const;

  // Adds the file's sections to the document; 1 when the file could be read, else 0.
  int Load(const std::string& path);
  // Writes the document (CR LF line ends, deleted entries skipped); 1 when written, else 0.
  // The file is replaced as a whole, so a failed save leaves the previous file intact.
  int Save(const std::string& path) const;
  // The text Save writes.
  std::string SaveText() const;

  std::vector<std::unique_ptr<INISection>> m_sections;
  INISection* m_pCurSection = nullptr;
  int32_t m_nFlags = 0;  // bit 0: duplicate section name added; bit 1: duplicate value read
};

// The script text of a section: its comment lines with the leading ';' removed, plain
// comments (";;") and script comments (') dropped, the rest of a line after a single quote
// cut, a doubled quote turned into one; each kept line ends with "\n". 1 when not empty.
int ReadSectionScript(const CMemINI& doc, std::string& text, const std::string& section);
// Loads the file into a temporary document and reads its section's script; 0 when unreadable.
int ReadFileSectionScript(const std::string& path, std::string& text, const std::string& section);

}  // namespace vmkcfg
