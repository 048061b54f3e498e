#pragma once
// The input fields of a confirm-step page, read from its HTML without running anything: every
// <input> with an identifier (its value) and every <select> with an identifier (its options and
// the one marked selected). The worksheet shows them as entry fields under the page.
#include <string>
#include <string_view>
#include <vector>

namespace veld {

struct FormField {
  std::string id;
  bool list = false;                 // a <select>
  std::string value;                 // an <input>'s value attribute
  std::vector<std::string> options;  // a <select>'s option texts
  int selected = 0;                  // the option marked selected (0 without one)
};

std::vector<FormField> ParseFormFields(std::string_view html);

}  // namespace veld
