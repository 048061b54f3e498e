/*
 * The style packs single bits for frame, window background and own colours together with one
 * two-bit alignment field, and ResolveLabelLook turns it into a LabelLook that a painter can
 * follow.
 */
#pragma once
// How a framed label looks, from its style bits and colours (colour references, -1 = none).
#include <cstdint>

inline constexpr std::uint32_t kLabelBlackFrame = 0x1;
inline constexpr std::uint32_t kLabelSunken = 0x2;
inline constexpr std::uint32_t kLabelRaised = 0x4;
inline constexpr std::uint32_t kLabelWindowBackground = 0x10;
// Compare the masked value, not a single bit: kLabelRight contains the bit of kLabelCentred.
inline constexpr std::uint32_t kLabelAlignMask = 0x300;
inline constexpr std::uint32_t kLabelCentred = 0x200;
inline constexpr std::uint32_t kLabelRight = 0x300;
inline constexpr std::uint32_t kLabelOwnColours = 0x1000;
inline constexpr std::int64_t kNoColour = -1;

struct LabelLook {
  enum class Frame { None, Black, Sunken, Raised };
  enum class Align { Left, Centre, Right };
  enum class Colour { Own, Window, ButtonFace, ButtonText };
  Frame frame = Frame::None;
  Align align = Align::Left;
  Colour background = Colour::ButtonFace;
  Colour text = Colour::ButtonText;
  // Stays 0 and means nothing unless background is Own.
  std::uint32_t backgroundRef = 0;  // with Colour::Own
  std::uint32_t textRef = 0;
};

LabelLook ResolveLabelLook(std::uint32_t style, std::int64_t background, std::int64_t text);
