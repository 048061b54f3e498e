/*
 * Keeps an INI document in memory as sections holding values in file order, and turns it from text
 * to objects and back. Load feeds each line to AddSection or ParseLine, which share m_pCurSection,
 * the section that receives the next value. Lookups ignore case and return the first match, so a
 * duplicate stays in the list but is shadowed by the earlier entry. Deletion is only a state mark
 * that SaveText honours by skipping the item.
 */
#include "VMKCfgCtl/MemINI.h"

#include <cctype>

#include "VMKCfgCtl/FileText.h"

namespace vmkcfg {

int INIValue::Set(const std::string& name, const std::string& value) {
  m_strName = name;
  m_strValue = value;
  // A comment line is stored whole in the name, semicolon included, and its value stays unused.
  m_bComment = (!name.empty() && name[0] == ';') ? 1 : 0;
  m_nState = kStateLoaded;
  return 1;
}

std::unique_ptr<INIValue> INIValue::Clone() const { return std::make_unique<INIValue>(*this); }

int INISection::SetName(const std::string& name) {
  m_strName = name;
  m_nState = kStateLoaded;
  return 1;
}

int INISection::AddValue(std::unique_ptr<INIValue> value) {
  m_values.push_back(std::move(value));
  return 1;
}

std::unique_ptr<INISection> INISection::Clone() const {
  auto copy = std::make_unique<INISection>(m_strName);
  copy->m_nState = m_nState;
  copy->m_nFlags = m_nFlags;
  for (const auto& v : m_values) copy->m_values.push_back(v->Clone());
  return copy;
}

INIValue* INISection::FindValue(const std::string& name) const {
  for (const auto& v : m_values) {
    // Entries marked deleted are still found, so callers that care must check m_nState themselves.
    if (!v->m_bComment && EqualNoCase(v->m_strName, name)) return v.get();
  }
  return nullptr;
}

// Returns 1 when a value was added and 0 when an existing one was overwritten; 0 is not a failure
// here.
int INISection::SetValue(const std::string& name, const std::string& text) {
  if (INIValue* v = FindValue(name)) {
    v->m_strValue = text;
    return 0;
  }
  AddValue(std::make_unique<INIValue>(name, text));
  return 1;
}

int CMemINI::AddSection(const std::string& name) {
  if (name.empty()) return 0;
  AddSectionObj(std::make_unique<INISection>(name));
  return 1;
}

int CMemINI::AddSectionObj(std::unique_ptr<INISection> section) {
  if (FindSection(section->m_strName) != nullptr) {
    m_nFlags |= 1;
    section->m_nFlags |= 1;
  }
  // The raw pointer is taken before the move and stays valid as the vector grows, because the
  // section itself does not move.
  m_pCurSection = section.get();
  m_sections.push_back(std::move(section));
  return 1;
}

int CMemINI::ParseLine(const std::string& line) {
  std::string name;
  std::string value;
  if (!line.empty() && line[0] == ';') {
    name = line;
  } else {
    // Only the first equals sign splits, and nothing is trimmed: "A=B=C" gives name "A" and value
    // "B=C".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return 0;
    name = line.substr(0, eq);
    value = line.substr(eq + 1);
  }
  if (m_pCurSection == nullptr) return 0;
  auto entry = std::make_unique<INIValue>(name, value);
  if (!entry->m_bComment && m_pCurSection->FindValue(name) != nullptr) {
    m_nFlags |= 2;
    m_pCurSection->m_nFlags |= 2;
    entry->m_nFlags |= 1;
  }
  return m_pCurSection->AddValue(std::move(entry));
}

INISection* CMemINI::FindSection(const std::string& name) const {
  for (const auto& s : m_sections) {
    if (EqualNoCase(s->m_strName, name)) return s.get();
  }
  return nullptr;
}

int CMemINI::Load(const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return 0;
  // Values before the file's first section are dropped, never added to an earlier section.
  m_pCurSection = nullptr;
  for (const std::string& raw : lines) {
    size_t start = 0;
    while (start < raw.size() && std::isspace(static_cast<unsigned char>(raw[start]))) ++start;
    if (start < raw.size() && raw[start] == '[') {
      const size_t close = raw.find(']', start + 1);
      if (close == std::string::npos) continue;
      // For "  [Axis]" start is 2 and close is 7, so 4 characters are taken; text behind the
      // bracket is ignored.
      AddSection(raw.substr(start + 1, close - start - 1));
      continue;
    }
    ParseLine(raw.substr(start));
  }
  return 1;
}

std::string CMemINI::SaveText() const {
  std::string out;
  for (const auto& s : m_sections) {
    if (s->m_nState == kStateDeleted) continue;
    out += "[" + s->m_strName + "]\r\n";
    for (const auto& v : s->m_values) {
      if (v->m_nState == kStateDeleted) continue;
      out += v->m_bComment ? v->m_strName : v->m_strName + "=" + v->m_strValue;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

int CMemINI::Save(const std::string& path) const { return ReplaceFile(path, SaveText()) ? 1 : 0; }

}  // namespace vmkcfg
