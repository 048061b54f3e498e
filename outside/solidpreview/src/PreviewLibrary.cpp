// The library "PREVIEW.DLL": the five calls of the preview engine over one engine of the process.
// A failure inside the engine answers as a refusal; nothing escapes into the caller.
#include <cstdio>
#include <exception>
#include <mutex>

#include "outside/solidpreview/PreviewApi.h"
#include "outside/solidpreview/SolidEngine.h"

namespace {

std::mutex& EngineLock() {
  static std::mutex lock;
  return lock;
}

outside::preview::SolidEngine& Engine() {
  static outside::preview::SolidEngine engine;
  return engine;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int PreviewOpen(const char* project, PreviewTarget* window, int width,
                                                        int height) {
  try {
    if (project == nullptr || window == nullptr || width <= 0 || height <= 0 || window->pixels == nullptr ||
        window->width != width || window->height != height)
      return 1;
    std::lock_guard<std::mutex> hold(EngineLock());
    return Engine().Open(project, window) ? 0 : 2;
  } catch (...) {
    return 3;
  }
}

__attribute__((visibility("default"))) void PreviewClose() {
  std::lock_guard<std::mutex> hold(EngineLock());
  Engine().Close();
}

// Refresh answers nothing: a drawing that failed (out of memory for a large window) is told on
// the standard error, and the solid stays to be drawn at the next refresh.
__attribute__((visibility("default"))) void PreviewRefresh() {
  try {
    std::lock_guard<std::mutex> hold(EngineLock());
    Engine().Refresh();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the solid was not drawn: %s\n", outside::preview::kLibraryName, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: the solid was not drawn\n", outside::preview::kLibraryName);
  }
}

__attribute__((visibility("default"))) void PreviewSetViewAngles(float rotation, float tilt) {
  std::lock_guard<std::mutex> hold(EngineLock());
  Engine().SetViewAngles(rotation, tilt);
}

__attribute__((visibility("default"))) int PreviewCommand(const char* line) {
  try {
    if (line == nullptr) return 1;
    std::lock_guard<std::mutex> hold(EngineLock());
    if (!Engine().IsOpen()) return 2;
    return Engine().Command(line) ? 0 : 3;
  } catch (...) {
    return 4;
  }
}

}  // extern "C"
