#pragma once
// State shared by the run module's sources.

#include <mutex>
#include <string>

#include "VELDMARK/core/CtlRun.h"

namespace veld::run_detail {

// Registers the run module's texts with the string table (once).
void RegisterRunStrings();

// The end callback of the run in progress.
struct EndCallback {
  CtlRunEndFn fn = nullptr;
  void* data = nullptr;
};
void StoreEndCallback(CtlRunEndFn fn, void* data);
EndCallback TakeEndCallback();

// Run-event callbacks: rebuilt at every run start except internal runs.
void RebuildRunEvents(CtlCore* core);
void RaiseRunEvent(CtlCore* core, int event);

// A text with '~' as line breaks, the '\b's removed and counted.
std::string ExpandTildes(const char* text, int* beeps);

// The status text of a status code ('~' kept) for the message boxes of a run.
std::string StatusCodeText(int code);

// Shows a text of the application's own ('~' = line break) in an OK box.
void ShowRunMessage(const std::string& text);

// The run preparation's steps that a failure after the driver substitution must undo.
void UndoSubstitution(CtlCore* core);

}  // namespace veld::run_detail
