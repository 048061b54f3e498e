#include "VMKCfgCtl/MemINI.h"

#include <cctype>

namespace vmkcfg {

namespace sectionscript_detail {

size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// One stored script line (its text after the first ';') to the statement it holds, or empty.
std::string ScriptStatement(const std::string& text) {
  size_t i = SkipBlanks(text, 0);
  if (i < text.size() && text[i] == ';') return {};
  if (i < text.size() && text[i] == '\'') {
    if (i + 1 >= text.size() || text[i + 1] != '\'') return {};
    ++i;  // a doubled quote at the start: the text goes on at the second quote
  }
  i = SkipBlanks(text, i);
  std::string out;
  while (i < text.size()) {
    if (text[i] == '\'') {
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      break;  // the rest of the line is a script comment
    }
    out += text[i++];
  }
  return out;
}

}  // namespace sectionscript_detail

int ReadSectionScript(const CMemINI& doc, std::string& text, const std::string& section) {
  text.clear();
  const INISection* s = doc.FindSection(section);
  if (s == nullptr) return 0;
  for (const auto& v : s->m_values) {
    if (!v->m_bComment) continue;
    const size_t semi = v->m_strName.find(';');
    const std::string line =
        sectionscript_detail::ScriptStatement(v->m_strName.substr(semi == std::string::npos ? 0 : semi + 1));
    if (line.empty()) continue;
    text += line;
    text += '\n';
  }
  return text.empty() ? 0 : 1;
}

int ReadFileSectionScript(const std::string& path, std::string& text, const std::string& section) {
  text.clear();
  CMemINI doc;
  if (!doc.Load(path)) return 0;
  return ReadSectionScript(doc, text, section);
}

}  // namespace vmkcfg
