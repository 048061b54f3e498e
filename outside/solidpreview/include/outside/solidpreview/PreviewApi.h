#pragma once
// The calls of the solid preview engine "PREVIEW.DLL". The library is reached only through these
// five functions; each is exported under its name, and the client keeps the engine's own numbers
// for them (2 open, 3 close, 4 refresh, 8 view angles, 11 command).
#include <cstdint>

extern "C" {

// What the engine draws into in place of a window: a pixel buffer of the window's size
// (0x00RRGGBB, rows top to bottom) and a request to repaint it (any thread).
struct PreviewTarget {
  int width;
  int height;
  uint32_t* pixels;
  void (*repaint)(void* context);
  void* context;
};

// 0 when the preview opened: the project file was read and the set-up file it names applied.
typedef int PreviewOpenFn(const char* project, PreviewTarget* window, int width, int height);
typedef void PreviewCloseFn();
// Draws the solid into the target when it changed.
typedef void PreviewRefreshFn();
// Rotation about Z and tilt, degrees, as the client sends them: -(theta + 90) and phi.
typedef void PreviewSetViewAnglesFn(float rotation, float tilt);
// One command line without its line end; 0 when accepted.
typedef int PreviewCommandFn(const char* line);

}  // extern "C"

namespace outside::preview {

inline constexpr const char* kLibraryName = "PREVIEW.DLL";
inline constexpr const char* kOpenName = "PreviewOpen";
inline constexpr const char* kCloseName = "PreviewClose";
inline constexpr const char* kRefreshName = "PreviewRefresh";
inline constexpr const char* kSetViewAnglesName = "PreviewSetViewAngles";
inline constexpr const char* kCommandName = "PreviewCommand";

}  // namespace outside::preview
