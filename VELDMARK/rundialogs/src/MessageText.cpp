/*
 * Keeps the text and colours of a message in which a temporary text can stand in for a default
 * one. SetText puts up the temporary text, RestoreText returns to the default, and SetDefaultText
 * leaves a temporary text on show until it is restored. The bool results tell the caller whether
 * anything was applied.
 */
#include "VELDMARK/rundialogs/MessageText.h"

#include <cerrno>
#include <cstdlib>

#include "VELDMARK/core/AppProfile.h"

namespace veld {

// Fills out only when all four numbers parse, so a bad list leaves the caller's colours alone.
// "0x10, 010,5,7" gives 16, 8, 5 and 7; text after the fourth number is ignored.
bool ParseColourList(const std::string& text, std::array<std::uint32_t, 4>& out) {
  std::array<std::uint32_t, 4> values{};
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 0);  // as "%li" reads: 0x and leading-0 forms too
    if (end == p || errno == ERANGE) return false;
    values[i] = static_cast<std::uint32_t>(v);
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (i < 3) {
      if (*p != ',') return false;
      ++p;
    }
  }
  out = values;
  return true;
}

MsgColourSets LoadMsgColourSets() {
  MsgColourSets sets;
  ParseColourList(GetAppProfile().GetProfileString("Display", "MsgForeColors", ""), sets.fore);
  ParseColourList(GetAppProfile().GetProfileString("Display", "MsgBackColors", ""), sets.back);
  return sets;
}

void MessageText::Apply(int colourIndex) {
  if (colourIndex < 0 || colourIndex > 3) colourIndex = 0;
  fore_ = colours_.fore[static_cast<std::size_t>(colourIndex)];
  back_ = colours_.back[static_cast<std::size_t>(colourIndex)];
}

bool MessageText::SetText(const std::string& text, int colourIndex) {
  if (text == text_) return false;
  text_ = text;
  Apply(colourIndex);
  temporary_ = true;
  twoLines_ = text_.find('\n') != std::string::npos;
  return true;
}

bool MessageText::RestoreText(bool force) {
  if (!temporary_ && !force) return false;
  text_ = defaultText_;
  Apply(0);
  twoLines_ = text_.find('\n') != std::string::npos;
  temporary_ = false;
  return true;
}

void MessageText::SetDefaultText(const std::string& text) {
  defaultText_ = text;
  if (!temporary_) RestoreText(true);
}

int MessageText::FontTenths(int clientHeight, bool twoLines) {
  // The division truncates before the factor 12: height 30 gives 12 * 11 = 132 for one line and 12
  // * 8 = 96 for two.
  const int tenths = twoLines ? 12 * ((clientHeight - 4) / 3) : 12 * ((clientHeight - 8) / 2);
  return tenths > 0 ? tenths : 10;
}

}  // namespace veld
