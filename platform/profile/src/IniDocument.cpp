/*
 * Keeps an INI text as a flat list of classified lines and answers lookups by scanning it. Parse
 * splits the text and Classify gives each line its kind, name and value, while the raw text stays
 * beside them for Serialize to write out. SectionRange turns a section name into line indices, on
 * which the lookups and edits are built. Edits replace, insert or erase whole lines, so untouched
 * lines keep their text, and indices taken before an insertion or erasure must not be reused after
 * it.
 */
#include "platform/profile/IniDocument.h"

#include "platform/sys/Files.h"

namespace vm::profile {

using vm::sys::EqualsNoCase;

// The result is a view into the caller's text, so it lives no longer than that text. A carriage
// return is not a blank here; Parse removes it beforehand.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

IniDocument::Line IniDocument::Classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  // This view points into line.raw, so raw has to be moved into place first and left alone while
  // the parts are cut out.
  const std::string_view text = TrimBlanks(line.raw);
  if (text.empty() || text.front() == ';') {
    return line;
  }
  if (text.front() == '[') {
    const auto close = text.find(']');
    line.kind = Kind::Section;
    // For "[ Main ] x" the bracket closes at index 7, so six characters from index 1 are taken and
    // trimmed to "Main"; text after the bracket survives only in raw. Without a closing bracket
    // the rest of the line is the name.
    line.name = std::string(TrimBlanks(text.substr(1, close == std::string_view::npos ? text.npos : close - 1)));
    return line;
  }
  line.kind = Kind::Entry;
  const auto equals = text.find('=');
  // Without '=' the value stays nullopt, which differs from "key=", whose value is an empty
  // string.
  if (equals == std::string_view::npos) {
    line.name = std::string(text);
  } else {
    line.name = std::string(TrimBlanks(text.substr(0, equals)));
    line.value = std::string(TrimBlanks(text.substr(equals + 1)));
  }
  return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  doc.crlf_ = text.find("\r\n") != std::string_view::npos;
  doc.finalNewline_ = text.empty() || text.back() == '\n';
  size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    doc.lines_.push_back(Classify(std::string(line)));
    // Text without a closing line break ends here; text with one ends through the loop condition,
    // so no extra empty line is stored.
    if (end == text.npos) break;
    start = end + 1;
  }
  return doc;
}

std::string IniDocument::Serialize() const {
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].raw;
    // The last line gets a line end only if the text had one: "a\nb" is written back without a
    // trailing break.
    if (i + 1 < lines_.size() || finalNewline_) {
      out += eol;
    }
  }
  return out;
}

// For the lines "[A]", "x=1", "[B]", section A gives (1, 2). The header is always at first - 1,
// which RemoveSection relies on.
std::optional<std::pair<size_t, size_t>> IniDocument::SectionRange(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section && EqualsNoCase(lines_[i].name, section)) {
      size_t end = i + 1;
      while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
      return std::make_pair(i + 1, end);
    }
  }
  return std::nullopt;
}

bool IniDocument::HasSection(std::string_view section) const { return SectionRange(section).has_value(); }

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  const auto range = SectionRange(section);
  if (!range) return std::nullopt;
  for (size_t i = range->first; i < range->second; ++i) {
    if (lines_[i].kind == Kind::Entry && EqualsNoCase(lines_[i].name, key)) {
      // The first matching line decides even when it has no value: "x" followed by "x=1" reads as
      // missing.
      return lines_[i].value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& line : lines_) {
    if (line.kind != Kind::Section) continue;
    bool seen = false;
    for (const auto& name : names) seen = seen || EqualsNoCase(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  for (const auto& [key, value] : Entries(section)) {
    bool seen = false;
    for (const auto& name : names) seen = seen || EqualsNoCase(name, key);
    if (!seen) names.push_back(key);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> IniDocument::Entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  if (const auto range = SectionRange(section)) {
    for (size_t i = range->first; i < range->second; ++i) {
      if (lines_[i].kind == Kind::Entry) {
        // Unlike in Find, a key without '=' is listed here, with an empty value.
        entries.emplace_back(lines_[i].name, lines_[i].value.value_or(std::string()));
      }
    }
  }
  return entries;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const auto range = SectionRange(section);
  if (!range) {
    // A blank line separates the new section from preceding text, unless the last line is already
    // blank or the document is empty.
    if (!lines_.empty() && !TrimBlanks(lines_.back().raw).empty()) {
      lines_.push_back(Classify(""));
    }
    lines_.push_back(Classify("[" + std::string(section) + "]"));
    lines_.push_back(Classify(std::string(key) + "=" + std::string(value)));
    finalNewline_ = true;
    return;
  }
  // Starts just below the header, which is where the key goes if the section has no entries.
  size_t insertAt = range->first;
  for (size_t i = range->first; i < range->second; ++i) {
    if (lines_[i].kind == Kind::Entry && EqualsNoCase(lines_[i].name, key)) {
      lines_[i] = Classify(lines_[i].name + "=" + std::string(value));
      return;
    }
    // Blank lines and comments after the last entry stay below the new key: with "[A]", "x=1", "",
    // "[B]", a new key is inserted at index 2, before the blank line.
    if (lines_[i].kind == Kind::Entry) insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                Classify(std::string(key) + "=" + std::string(value)));
  // The size already includes the new line, so this is true when it became the last one; it is
  // then written with a line end.
  if (insertAt == lines_.size() - 1) finalNewline_ = true;
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
  const auto range = SectionRange(section);
  if (!range) return false;
  for (size_t i = range->first; i < range->second; ++i) {
    if (lines_[i].kind == Kind::Entry && EqualsNoCase(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      // The range is out of date once a line is erased, so the scan stops here.
      return true;
    }
  }
  return false;
}

bool IniDocument::RemoveSection(std::string_view section) {
  bool removed = false;
  // The range is looked up afresh on each pass because erasing shifts the later lines. Each pass
  // removes one header, so the loop ends.
  while (const auto range = SectionRange(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
    removed = true;
  }
  return removed;
}

}  // namespace vm::profile
