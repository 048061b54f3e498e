#pragma once
// The machine-specific NC codes that install scripts define, collected by code character and
// written as the code-translation file "Custom.cod".
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vmkcfg {

class CustomCodes {
 public:
  enum class WriteResult { Written, Removed, Failed };

  const std::string& CommentChars() const { return m_strCommentChars; }
  void SetCommentChars(const std::string& chars) { m_strCommentChars = chars; }

  // Appends `entry` to the group of the first character of `code` (character 0 when empty).
  void AddEntry(const std::string& code, const std::string& entry);
  // Appends "entry \"macro\"" to that group.
  void AddMacroEntry(const std::string& code, const std::string& entry, const std::string& macro);

  // The file's text (CR LF line ends); groups in the order of their characters.
  std::string FileText() const;
  // With no comment characters and no groups the file is removed (Removed); otherwise it is
  // replaced as a whole (Written), or left as it was when that fails (Failed).
  WriteResult WriteFile(const std::string& path) const;

  bool Empty() const { return m_strCommentChars.empty() && m_codes.empty(); }

 private:
  std::string m_strCommentChars;
  // Key: the first character of the code text (a whole UTF-8 sequence), or one NUL byte.
  std::map<std::string, std::vector<std::string>> m_codes;
};

}  // namespace vmkcfg
