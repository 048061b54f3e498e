#pragma once
// What the message bar's button shows: the current text in one of four colour sets, the
// default text it falls back to, and whether a temporary text is up. Colours are 0x00BBGGRR.
#include <array>
#include <cstdint>
#include <string>

namespace veld {

struct MsgColourSets {
  std::array<std::uint32_t, 4> fore{0x000000, 0x000000, 0x000000, 0x00FFFF};
  std::array<std::uint32_t, 4> back{0xFFFFFF, 0x00FFFF, 0x0000FF, 0x0000FF};
};

// Reads `MsgForeColors` and `MsgBackColors` of the application profile's section `Display`
// ("%li,%li,%li,%li": decimal, or 0x / leading-0 forms); a key that does not give four numbers keeps its defaults.
MsgColourSets LoadMsgColourSets();
// One key's text; false (sets untouched) unless it holds four numbers.
bool ParseColourList(const std::string& text, std::array<std::uint32_t, 4>& out);

class MessageText {
 public:
  explicit MessageText(MsgColourSets colours = {}) : colours_(colours) { Apply(0); }

  // A new text in the colours of that index (0-3; others read as 0): false when it is the
  // text shown already (nothing changes).
  bool SetText(const std::string& text, int colourIndex);
  // The default text in colours 0, when a temporary text is shown or force is set.
  bool RestoreText(bool force);
  // The default text becomes text; shown at once unless a temporary text is up.
  void SetDefaultText(const std::string& text);

  const std::string& Text() const { return text_; }
  const std::string& DefaultText() const { return defaultText_; }
  bool TemporaryShown() const { return temporary_; }
  bool TwoLines() const { return twoLines_; }
  std::uint32_t Foreground() const { return fore_; }
  std::uint32_t Background() const { return back_; }
  const MsgColourSets& Colours() const { return colours_; }

  // Point size in tenths of the font for a client height: 12 x ((h - 8) / 2) for one line,
  // 12 x ((h - 4) / 3) for two.
  static int FontTenths(int clientHeight, bool twoLines);

 private:
  void Apply(int colourIndex);
  MsgColourSets colours_;
  std::string text_;
  std::string defaultText_;
  std::uint32_t fore_ = 0;
  std::uint32_t back_ = 0;
  bool temporary_ = false;
  bool twoLines_ = false;
};

}  // namespace veld
