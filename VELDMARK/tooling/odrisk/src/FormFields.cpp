/*
 * Scans page text once from left to right and collects its entry fields in the order they appear.
 * The parser jumps from one "<" to the next, has each tag read into a name and attributes, and
 * keeps two things between tags: which list is open and where the current option's text began. A
 * tag that is cut off ends the reading without an error, and the fields found so far are returned.
 */
#include "VELDMARK/tooling/odrisk/FormFields.h"

#include <cctype>
#include <optional>

#include "platform/sys/Files.h"

namespace veld {

namespace form_fields_detail {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The attributes of a tag, from just after its name to its ">": name -> value (a bare name gives
// an empty value).
struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t end = 0;  // just after ">"

  // The first of several equal names wins. A bare attribute gives an empty string and a missing
  // one gives nothing, which is how "selected" is recognised without a value.
  std::optional<std::string> Get(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return v;
    return std::nullopt;
  }
};

// Expects html[open] to be "<". Answers nothing when the text ends before the closing ">" or a
// quoted value has no closing quote. A ">" inside quotes belongs to the value, so value="a>b" does
// not end the tag early. Names are lowered; values stay as written, entities included.
std::optional<Tag> ReadTag(std::string_view html, std::size_t open) {
  Tag tag;
  std::size_t i = open + 1;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '/')) tag.name += html[i++];
  tag.name = Lower(tag.name);
  for (;;) {
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i >= html.size()) return std::nullopt;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    if (html[i] == '/') {
      ++i;
      continue;
    }
    std::string key;
    while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' && html[i] != '>')
      key += html[i++];
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        const std::size_t close = html.find(quote, i);
        if (close == std::string_view::npos) return std::nullopt;
        value = std::string(html.substr(i, close - i));
        i = close + 1;
      } else {
        while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') value += html[i++];
      }
    }
    if (!key.empty()) tag.attributes.emplace_back(Lower(key), value);
  }
}

std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace form_fields_detail

using namespace form_fields_detail;

std::vector<FormField> ParseFormFields(std::string_view html) {
  std::vector<FormField> fields;
  std::size_t list = std::string_view::npos;  // the <select> being read (an index: fields grow)
  bool inOption = false;
  std::size_t textStart = 0;
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i)) {
    const std::optional<Tag> tag = ReadTag(html, i);
    if (!tag) break;
    // An option's closing tag may be left out, so the next option or the end of the list closes
    // its text as well. This must come before the tag itself is handled, because "selected" below
    // counts the options already stored.
    if (inOption && list != std::string_view::npos &&
        (tag->name == "/option" || tag->name == "option" || tag->name == "/select")) {
      fields[list].options.push_back(Trimmed(html.substr(textStart, i - textStart)));
      inOption = false;
    }
    if (tag->name == "input") {
      const std::optional<std::string> id = tag->Get("id");
      const std::string type = Lower(tag->Get("type").value_or("text"));
      if (id && !id->empty() && type != "submit" && type != "button" && type != "hidden")
        fields.push_back(FormField{*id, false, tag->Get("value").value_or(""), {}, 0});
    } else if (tag->name == "select") {
      const std::optional<std::string> id = tag->Get("id");
      fields.push_back(FormField{id.value_or(""), true, {}, {}, 0});
      list = fields.size() - 1;
    } else if (tag->name == "option" && list != std::string_view::npos) {
      // With two options already stored, a marked third one gives index 2. If several are marked,
      // the last one wins.
      if (tag->Get("selected")) fields[list].selected = static_cast<int>(fields[list].options.size());
      inOption = true;
      textStart = tag->end;
    } else if (tag->name == "/select") {
      // A list without an identifier cannot be read back: it is not offered.
      if (list != std::string_view::npos && fields[list].id.empty()) fields.erase(fields.begin() + static_cast<long>(list));
      list = std::string_view::npos;
    }
    i = tag->end;
  }
  // Covers a list whose end tag never came.
  if (list != std::string_view::npos && fields[list].id.empty()) fields.erase(fields.begin() + static_cast<long>(list));
  return fields;
}

}  // namespace veld
