#include "VMKCfgCtl/CustomCodes.h"

#include "VMKCfgCtl/FileText.h"

namespace vmkcfg {

namespace customcodes_detail {

// The first character of the text: one byte, or the whole multibyte sequence it starts.
std::string FirstCharacter(const std::string& code) {
  if (code.empty()) return std::string(1, '\0');
  const unsigned char lead = static_cast<unsigned char>(code[0]);
  size_t len = 1;
  if (lead >= 0xF0) len = 4;
  else if (lead >= 0xE0) len = 3;
  else if (lead >= 0xC0) len = 2;
  size_t n = 1;
  while (n < len && n < code.size() && (static_cast<unsigned char>(code[n]) & 0xC0) == 0x80) ++n;
  return code.substr(0, n);
}

}  // namespace customcodes_detail

void CustomCodes::AddEntry(const std::string& code, const std::string& entry) {
  m_codes[customcodes_detail::FirstCharacter(code)].push_back(entry);
}

void CustomCodes::AddMacroEntry(const std::string& code, const std::string& entry, const std::string& macro) {
  AddEntry(code, entry + " \"" + macro + "\"");
}

std::string CustomCodes::FileText() const {
  std::string out = "{\r\nComments: \"" + m_strCommentChars + "\"\r\n";
  for (const auto& [character, entries] : m_codes) {
    out += "{\r\n\t'" + character + "'\r\n";
    for (const std::string& e : entries) out += "\t" + e + "\r\n";
    out += "}\r\n";
  }
  out += "}\r\n";
  return out;
}

CustomCodes::WriteResult CustomCodes::WriteFile(const std::string& path) const {
  if (Empty()) {
    // A file that stays would keep codes the machine no longer has.
    return RemoveFile(path) ? WriteResult::Removed : WriteResult::Failed;
  }
  return ReplaceFile(path, FileText()) ? WriteResult::Written : WriteResult::Failed;
}

}  // namespace vmkcfg
