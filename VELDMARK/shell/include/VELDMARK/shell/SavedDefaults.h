#pragma once
// The settings groups that the operator saves as user defaults and restores from the user or the
// factory copies (CQOVA32App::SaveUserDefaults / RestoreDefaults), and what those operations need
// of the program's windows.
#include <cstdint>
#include <string>

inline constexpr unsigned kDefaultsControlSetup = 0x1;
inline constexpr unsigned kDefaultsWindowPositions = 0x2;
inline constexpr unsigned kDefaultsOtherSettings = 0x4;
inline constexpr unsigned kDefaultsToolLibrary = 0x8;
inline constexpr unsigned kDefaultsSecurity = 0x10;
inline constexpr unsigned kDefaultsAllGroups = 0x1F;
// Restore from the factory copies instead of the user copies.
inline constexpr unsigned kDefaultsFactory = 0x4000;

// The suffixes of the copies, and the security file's copies.
inline constexpr const char* kUserCopySuffix = ".User";
inline constexpr const char* kFactoryCopySuffix = ".Fact";
inline constexpr const char* kSecurityUserCopy = "Security.DAB";
inline constexpr const char* kSecurityFactoryCopy = "Security.fib";
// The factory window layout, a profile file shipped in the program (resource 244, "DEFAULT").
inline constexpr int kFactoryLayoutResource = 244;

class DefaultsWindows {
 public:
  virtual ~DefaultsWindows() = default;
  // The main frame's placement and docking layout under the set name format ("%sUser"), saved
  // or loaded with the application profile in use; true when it was done.
  virtual bool SerializeLayout(const char* format, bool save) = 0;
  // Every window saves or loads its settings with the application profile in use.
  virtual void ExchangeWindowSettings(bool save) = 0;
  // The screen's size in pixels.
  virtual void ScreenSize(int& cx, int& cy) = 0;
  // The documents' settings (renumbering, the editor font): read from the profile in use, and
  // written to it (with apply, the font is also given to the open editors).
  virtual void ReadDocumentSettings() = 0;
  virtual void WriteDocumentSettings(bool apply) = 0;
};

// Copies a file whole through an atomic replacement; the copy is writable by its owner. False when
// the source cannot be read or the target cannot be written.
bool CopyDefaultsFile(const std::string& from, const std::string& to);
