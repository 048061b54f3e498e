#pragma once
// An INI file held in memory with the profile rules of the system's programs: sections and keys
// match without regard to case, blanks around names and values are dropped, the first of several
// equal sections or keys is the one read and written, and everything else in the file (comments,
// blank lines, order, spelling, line ends) is kept when the file is written back.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vm::profile {

class IniDocument {
 public:
  IniDocument() = default;
  static IniDocument Parse(std::string_view text);
  std::string Serialize() const;

  // The trimmed value; nullopt when the section or the key is missing (a line without '=' names
  // a key that has no value, which also reads as missing).
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // Section names in file order, each once, as first spelled.
  std::vector<std::string> SectionNames() const;
  // Key names of the section in file order, each once.
  std::vector<std::string> KeyNames(std::string_view section) const;
  // The section's entries as (key, value) in file order.
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;
  bool HasSection(std::string_view section) const;

  // Sets the key, creating the section (at the end) and the key (after the section's last entry)
  // when missing; an existing line is rewritten as "key=value" with the key's stored spelling.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key from the section; false when it was not there.
  bool RemoveKey(std::string_view section, std::string_view key);
  // Removes every section of that name with all its lines; false when there was none.
  bool RemoveSection(std::string_view section);

 private:
  enum class Kind { Other, Section, Entry };
  struct Line {
    std::string raw;
    Kind kind = Kind::Other;
    std::string name;  // section or key name, trimmed
    std::optional<std::string> value;
  };
  static Line Classify(std::string raw);
  // [first line after the header, end) of the first section of that name; nullopt when none.
  std::optional<std::pair<size_t, size_t>> SectionRange(std::string_view section) const;

  std::vector<Line> lines_;
  bool crlf_ = false;
  bool finalNewline_ = true;
};

// Blanks as the profile rules see them: spaces and tabs.
std::string_view TrimBlanks(std::string_view text);

}  // namespace vm::profile
