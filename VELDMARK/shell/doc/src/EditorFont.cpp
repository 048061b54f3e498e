/*
 * Keeps one editor font for the whole program and converts fonts to and from their profile text.
 * The shared font is loaded on the first request and guarded by a mutex; resetting it makes the
 * next request load again. Setting it changes memory only, and SaveFontInfo does the writing.
 */
#include "VELDMARK/shell/doc/EditorFont.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "VELDMARK/core/AppProfile.h"

namespace {
std::mutex g_fontMutex;
std::optional<EditorFont> g_sharedFont;
}  // namespace

int EditorFont::PointSize() const {
  const long pixels = std::labs(height);
  // Converts pixels at 96 per inch to points, rounded: a height of -16 gives (16 * 72 + 48) / 96 =
  // 12. A height of 0 falls back to 10 points.
  const int points = static_cast<int>((pixels * 72 + 48) / 96);
  return points < 1 ? 10 : points;
}

std::string FormatFontInfo(const EditorFont& f) {
  char text[160];
  std::snprintf(text, sizeof text, "%ld %ld %ld %d %d %d %d %d %d", f.height, f.width, f.weight, f.italic,
                f.charSet, f.outPrecision, f.clipPrecision, f.quality, f.pitchAndFamily);
  return text;
}

bool ParseFontInfo(const std::string& text, EditorFont& font) {
  // Parsing fills a copy, so a text with fewer than nine numbers leaves the caller's font
  // unchanged.
  EditorFont f = font;
  if (std::sscanf(text.c_str(), "%ld%ld%ld%d%d%d%d%d%d", &f.height, &f.width, &f.weight, &f.italic, &f.charSet,
                  &f.outPrecision, &f.clipPrecision, &f.quality, &f.pitchAndFamily) != 9)
    return false;
  font = f;
  return true;
}

EditorFont LoadFontInfo(const CAppProfile& profile) {
  EditorFont font;
  const std::string face = profile.GetProfileString("Document", "Font", "");
  // Face and metrics count only together; if either is missing or unreadable, the complete default
  // font is used.
  if (face.empty() || !ParseFontInfo(profile.GetProfileString("Document", "FontInfo", ""), font)) return EditorFont{};
  font.face = face;
  return font;
}

void SaveFontInfo(CAppProfile& profile, const EditorFont& font) {
  profile.WriteProfileString("Document", "FontInfo", FormatFontInfo(font).c_str());
  profile.WriteProfileString("Document", "Font", font.face.c_str());
}

const EditorFont& SharedEditorFont() {
  std::lock_guard<std::mutex> hold(g_fontMutex);
  if (!g_sharedFont) g_sharedFont = LoadFontInfo(GetAppProfile());
  return *g_sharedFont;
}

void SetSharedEditorFont(const EditorFont& font) {
  std::lock_guard<std::mutex> hold(g_fontMutex);
  g_sharedFont = font;
}

void ResetSharedEditorFont() {
  std::lock_guard<std::mutex> hold(g_fontMutex);
  g_sharedFont.reset();
}
