#pragma once
// The editor font record kept in the application profile (section "Document": "FontInfo" with
// nine numbers of the font description and "Font" with the face name), and the one editor font
// that every NC view shares.
#include <string>

class CAppProfile;

struct EditorFont {
  long height = -13;  // negative: character height in pixels
  long width = 0;
  long weight = 400;
  int italic = 0;
  int charSet = 0;
  int outPrecision = 0;
  int clipPrecision = 0;
  int quality = 0;
  int pitchAndFamily = 49;  // fixed pitch, modern family
  std::string face = "Monospace";

  // The point size a view draws it with (at 96 pixels per inch); at least 1.
  int PointSize() const;
  bool operator==(const EditorFont&) const = default;
};

// "%ld %ld %ld %d %d %d %d %d %d" of the nine numbers.
std::string FormatFontInfo(const EditorFont& font);
// Reads the nine numbers back into font; false (font unchanged) unless all nine are there.
bool ParseFontInfo(const std::string& text, EditorFont& font);

// The record of the profile; the system font's description when "FontInfo" does not give nine
// numbers or "Font" is empty.
EditorFont LoadFontInfo(const CAppProfile& profile);
void SaveFontInfo(CAppProfile& profile, const EditorFont& font);

// The shared editor font: made from the profile the first time a view needs it.
const EditorFont& SharedEditorFont();
void SetSharedEditorFont(const EditorFont& font);
// Forgets the shared font so that the next use reads the profile again (tests).
void ResetSharedEditorFont();
