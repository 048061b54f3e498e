#pragma once
// The editor settings of the application profile's section "Editor": the search texts and flags
// kept from load to save, and the syntax display with its comment colour shared by all NC views.
#include <cstdint>
#include <string>

class CAppProfile;

struct EditorSettings {
  std::string searchString;
  std::string replaceString;
  std::string replaceWithString;
  int flags = 5;
  int showSyntax = 0;
  std::uint32_t commentColor = 0x8000;  // 0x00BBGGRR
};

// The settings every NC view draws with.
EditorSettings& GetEditorSettings();

// Saving writes the six keys. Loading reads them; when the syntax display or the comment colour
// changed, every live NC view repaints with the new values.
void ExchangeEditorSettings(CAppProfile& profile, bool save);
