// The stand-in library "InsightX.dll": its object answers from the script the environment names.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/vision/FakeVisionSystem.h"

extern "C" __attribute__((visibility("default"))) outside::VisionSystem* CreateVisionSystemObject() {
  std::string text;
  if (const char* path = std::getenv("INSIGHTX_SCRIPT")) {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  return new outside::FakeVisionSystem(outside::VisionScript::Parse(text));
}

// As an extension library it stays loaded.
extern "C" __attribute__((visibility("default"))) int InitExt() { return 0; }
extern "C" __attribute__((visibility("default"))) void ExitExt() {}
