#pragma once
// What the changer dialogs' tests share: a tool library with several tools per station, and the
// XT unit's console as a link double.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/tooling/ToolLibrary.h"
#include "xt/RecordingXtLink.h"

namespace veld::test {

// Tools 1 and 6 in station 1, tool 2 in station 2, tool 3 in station 3, tool 5 without one.
inline constexpr const char* kStationLibrary =
    "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
    "[Tool01]\nType=1\nMatl=HSS\nDiam=0.25\nStation=1\n"
    "[Tool02]\nType=2\nMatl=HSS\nDiam=0.5\nStation=2\n"
    "[Tool03]\nType=4\nMatl=HSS\nDiam=0.125\nStation=3\n"
    "[Tool05]\nType=1\nMatl=HSS\nDiam=0.75\n"
    "[Tool06]\nType=1\nMatl=HSS\nDiam=0.5\nStation=1\nHeight=1.5\n";

// Writes the library into the folder and makes it the application's; false when it cannot be read.
inline bool UseStationLibrary(const std::filesystem::path& folder) {
  const std::string path = (folder / "QRZTools.INI").string();
  std::ofstream(path, std::ios::binary) << kStationLibrary;
  auto library = std::make_shared<CToolLibrary>();
  if (!library->Load(path)) return false;
  SetToolLibrary(library, path);
  return true;
}

// The unit's console: bytes it sends, bytes typed to it; host mode as RecordingXtLink answers.
class TerminalLink : public RecordingXtLink {
 public:
  int ReadByte(std::uint8_t* byte) override {
    if (incoming.empty()) return 0;
    *byte = incoming.front();
    incoming.pop_front();
    return 1;
  }
  int WriteByte(std::uint8_t byte) override {
    typed.push_back(static_cast<char>(byte));
    return 1;
  }
  void Send(const std::string& text) { incoming.insert(incoming.end(), text.begin(), text.end()); }
  std::deque<std::uint8_t> incoming;
  std::string typed;
};

}  // namespace veld::test
