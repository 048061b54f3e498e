#pragma once
// What the INI objects do with a document, as plain functions and classes: the component
// classes are thin layers over these.
#include <cstdint>
#include <memory>
#include <string>

#include "VMKCfgCtl/MemINI.h"

namespace vmkcfg {

// A section or value marked deleted reads as missing.
INISection* LiveSection(const CMemINI& doc, const std::string& name);
INIValue* LiveValue(const INISection* section, const std::string& name);
INIValue* LiveValue(const CMemINI& doc, const std::string& section, const std::string& name);

// The section to write to: the existing one, or a new one (state 1). A section that was
// marked deleted comes back as a new, empty section. Null for an empty name.
INISection* SectionForWrite(CMemINI& doc, const std::string& name);
// Sets a value in the section: replaces the text of an existing value or appends a new one; a
// value that was marked deleted becomes live again. `state` is the state it gets when it is
// new or revived (section objects pass 1 for every write).
void WriteValue(INISection& section, const std::string& name, const std::string& text,
                int32_t state = kStateLoaded);

// The state behind one INI object: a document (its own, or one attached by the option
// manager), a current section and an optional read-only source document.
class VeldINIControl {
 public:
  VeldINIControl() = default;
  VeldINIControl(const VeldINIControl&) = delete;
  VeldINIControl& operator=(const VeldINIControl&) = delete;
  ~VeldINIControl();

  // Makes all operations work on `doc`; with `owns` it is deleted with this object.
  void AttachINI(CMemINI* doc, bool owns);
  CMemINI& Document() const { return *m_pINI; }

  std::string GetString(const std::string& section, const std::string& name, const std::string& def) const;
  int LoadINI(const std::string& file) { return m_pINI->Load(file); }
  int SaveINI(const std::string& file) const { return m_pINI->Save(file); }
  const std::string& Section() const { return m_strSection; }
  void SetSection(const std::string& name);
  INISection* CurrentSection() const { return m_pSection; }
  void AddValue(const std::string& section, const std::string& name, const std::string& text);
  // False (nothing changed) when there is no current section.
  bool SetValue(const std::string& name, const std::string& text);
  int ValueExists(const std::string& section, const std::string& name) const;
  int SectionValueExists(const std::string& name) const { return ValueExists(m_strSection, name); }
  std::string GetSectionValue(const std::string& name) const { return GetValue(m_strSection, name); }
  std::string GetValue(const std::string& section, const std::string& name) const;
  void DeleteSection(const std::string& section);
  void DeleteValue(const std::string& section, const std::string& name);
  void DeleteSectionValue(const std::string& name) { DeleteValue(m_strSection, name); }
  // The section, created when missing; null only for an empty name.
  INISection* FindSection(const std::string& name) { return SectionForWrite(*m_pINI, name); }
  // False when no source document was set.
  bool MergeSection(const std::string& source, const std::string& target);
  void SetSourceINIFile(const std::string& file);
  bool HasSource() const { return m_pSourceINI != nullptr; }

  int32_t GetLong(const std::string& section, const std::string& name, int32_t def) const;
  int32_t GetDWord(const std::string& section, const std::string& name, int32_t def) const;
  double GetReal(const std::string& section, const std::string& name, double def) const;
  void SetLong(const std::string& section, const std::string& name, int32_t value);
  void SetDWord(const std::string& section, const std::string& name, int32_t value);
  void SetReal(const std::string& section, const std::string& name, double value);
  // -1 when GetLong gives a nonzero value, else 0.
  int16_t GetBool(const std::string& section, const std::string& name, int32_t def) const;
  void SetBool(const std::string& section, const std::string& name, int32_t value);

 private:
  CMemINI m_ini;
  CMemINI* m_pINI = &m_ini;
  std::string m_strSection;
  INISection* m_pSection = nullptr;
  bool m_bOwnsINI = false;
  std::unique_ptr<CMemINI> m_pSourceINI;
};

// What a section object does with the section it shows.
namespace section_ops {
void Add(INISection& s, const std::string& name, const std::string& text);
void Delete(INISection& s, const std::string& name);
std::string GetValue(const INISection& s, const std::string& name);
int32_t GetLong(const INISection& s, const std::string& name);
double GetReal(const INISection& s, const std::string& name);
}  // namespace section_ops

}  // namespace vmkcfg
