/*
 * Holds the program's one set of editor settings and moves it between memory and the profile,
 * writing when save is true and reading otherwise. After a read, the open views are refreshed if a
 * setting they draw with has changed.
 */
#include "VELDMARK/shell/doc/EditorSettings.h"

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"

namespace {
EditorSettings g_editorSettings;
constexpr const char* kEditorSection = "Editor";
}  // namespace

EditorSettings& GetEditorSettings() { return g_editorSettings; }

void ExchangeEditorSettings(CAppProfile& profile, bool save) {
  EditorSettings& s = g_editorSettings;
  if (save) {
    profile.WriteProfileString(kEditorSection, "SearchString", s.searchString.c_str());
    profile.WriteProfileString(kEditorSection, "ReplaceString", s.replaceString.c_str());
    profile.WriteProfileString(kEditorSection, "ReplaceWithString", s.replaceWithString.c_str());
    profile.WriteProfileInt(kEditorSection, "Flags", s.flags);
    profile.WriteProfileInt(kEditorSection, "ShowSyntax", s.showSyntax);
    profile.WriteProfileInt(kEditorSection, "CommentColor", static_cast<int>(s.commentColor));
    return;
  }
  s.searchString = profile.GetProfileString(kEditorSection, "SearchString", "");
  s.replaceString = profile.GetProfileString(kEditorSection, "ReplaceString", "");
  s.replaceWithString = profile.GetProfileString(kEditorSection, "ReplaceWithString", "");
  s.flags = profile.GetProfileInt(kEditorSection, "Flags", 5);
  const int showSyntax = profile.GetProfileInt(kEditorSection, "ShowSyntax", 0);
  const auto commentColor = static_cast<std::uint32_t>(profile.GetProfileInt(kEditorSection, "CommentColor", 0x8000));
  // Only these two values affect how the views draw, so a change in the search settings causes no
  // repaint. They must be stored before RepaintAll, because each view reads the shared settings
  // again.
  if (showSyntax != s.showSyntax || commentColor != s.commentColor) {
    s.showSyntax = showSyntax;
    s.commentColor = commentColor;
    CNCLEditView::RepaintAll();
  }
}
