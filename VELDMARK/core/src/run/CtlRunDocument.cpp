// Runs of a program document and runs of a few program lines.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RunInternal.h"
#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/TextSource.h"

namespace veld {

using namespace run_detail;

namespace {

// Formats in two passes: the first snprintf only measures, the second writes, with one extra byte
// for the terminator. For 2203 and the name "part" the result is "Running 'part'". A string id
// that is not found gives the bare name, and a failed measurement gives an empty string.
std::string Formatted(int id, const std::string& name) {
  RegisterRunStrings();
  const char* format = FindResString(id);
  if (format == nullptr) return name;
  const int size = std::snprintf(nullptr, 0, format, name.c_str());
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  std::snprintf(out.data(), out.size() + 1, format, name.c_str());
  return out;
}

// What a run of program lines puts back at its end.
struct TextLinesRecord {
  CTextSource* savedSource = nullptr;
  CTextSource* source = nullptr;  // the one that holds the lines
  bool owned = false;             // made for this run (else the core's spare)
  // Taken before the run changes the word; only the bits in kLinesRestoredBits are used from it.
  uint32_t savedStatus = 0;
};

// Makes a text source holding the lines current.
void BeginTextLines(CtlCore* core, TextLinesRecord* record, const char* const* lines, int count) {
  record->savedSource = core->textSource;
  if (core->spareTextSource != nullptr) {
    record->source = core->spareTextSource;
    // The empty slot marks the spare as in use, so another run of lines begun before this one ends
    // makes its own source.
    core->spareTextSource = nullptr;
  } else {
    record->source = TextSource_New();
    record->owned = true;
  }
  if (record->source == nullptr) return;
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The break goes between lines only, and a null entry still counts as an empty line, so later
    // line numbers hold: "G0", null, "M2" becomes "G0", an empty line and "M2".
    if (i > 0) text += "\r\n";
    if (lines[i] != nullptr) text += lines[i];
  }
  TextSource_Attach(record->source, new CTextBufferServer(std::move(text)));
  core->textSource = record->source;
}

void EndTextLines(CtlCore* core, TextLinesRecord* record) {
  if (record->source == nullptr) return;
  core->textSource = record->savedSource;
  // A source made for this run is deleted; the borrowed spare goes back to the core for the next
  // run.
  if (record->owned) {
    TextSource_Delete(record->source);
  } else {
    core->spareTextSource = record->source;
  }
}

void CreateSpareTextSource(CtlCore* core) {
  if (core->spareTextSource == nullptr) core->spareTextSource = TextSource_New();
}

void FreeSpareTextSource(CtlCore* core) {
  TextSource_Delete(core->spareTextSource);
  core->spareTextSource = nullptr;
}

// The status bits that a run of lines takes back from its saved word; the other bits keep the
// value they have when the run ends.
constexpr uint32_t kLinesRestoredBits = kStInternalRun | kStFeedOverride | 0x40 |
                                        kStOptionalStop | kStOptionalSkip | kStSingleStep;

// Reached as the end callback after ctl_end_run, or directly from ctl_run_text_lines when the
// start is refused. It takes ownership of the record, so it must run exactly once for each.
void TextLinesEnd(CtlCore* core, bool stopped, void* data) {
  (void)stopped;
  std::unique_ptr<TextLinesRecord> record(static_cast<TextLinesRecord*>(data));
  const uint32_t now = ctl_status(core);
  core->statusWord.store((now & ~kLinesRestoredBits) | (record->savedStatus & kLinesRestoredBits));
  ctl_wake_run(core);
  core->keepOutputs = 0;
  EndTextLines(core, record.get());
  // The code has to be read and passed on before it is reset to kCtlNone below. A normal stop is
  // reported as 0.
  const int code = ctl_status_code(core);
  ctl_set_last_run_status(code == kCtlNone || code == kCtlNormalStop ? 0 : code);
  ctl_set_status_code(core, kCtlNone);
  ctl_run_host().SetStatusBarText(nullptr);
}

// Lines separated by line breaks, run with the outputs kept as they are.
int RunLinesText(CtlCore* core, const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (*p != '\r') {
      line += *p;
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::vector<const char*> pointers;
  // Pointers are collected only once the vector is complete, because its growth could move the
  // strings and leave earlier pointers dangling.
  for (const std::string& l : lines) pointers.push_back(l.c_str());
  // The lines are copied into the text source before the run starts.
  return ctl_run_text_lines(core, pointers.data(), static_cast<int>(pointers.size()), false);
}

}  // namespace

void ctl_install_run_steps() {
  CtlInitSteps& steps = ctl_services().steps;
  steps.runTextLines = &RunLinesText;
  steps.createSpareTextSource = &CreateSpareTextSource;
  steps.freeSpareTextSource = &FreeSpareTextSource;
}

// Serves as the end callback of a document's run, and ctl_run_switch_document recognises such a
// run by this function's address. The document may be null.
void ctl_run_finished(CtlCore* core, bool stopped, void* data) {
  (void)stopped;
  auto* document = static_cast<CtlRunDocument*>(data);
  core->statusWord.fetch_and(~kStVerify);
  core->keepOutputs = 0;
  if (document != nullptr) document->SetRunLock(false);
  ctl_run_host().SetStatusBarText(nullptr);
  const int code = ctl_status_code(core);
  if (code != kCtlNone && code != kCtlNormalStop && document != nullptr) {
    // The stop column counts from 1 and the document's from 0: 5 becomes 4, and 0 stays 0.
    document->ShowStopLine(core->stopLine, core->stopColumn > 0 ? core->stopColumn - 1 : 0);
  }
}

void ctl_run_document(CtlCore* core, CtlRunDocument* document) {
  if (core->estimating.load() != 0) return;
  CtlRunHost& host = ctl_run_host();
  if (!host.SaveBeforeRun()) return;
  // The lock comes before the start because ctl_run_start may wait on window messages until jog
  // mode is left. ctl_run_finished releases it on both paths.
  if (document != nullptr) document->SetRunLock(true);
  if (ctl_run_start(core, &ctl_run_finished, document)) {
    const std::string name = document != nullptr ? document->GetTitle() : std::string();
    const bool verify = (ctl_status(core) & kStVerify) != 0;
    host.SetStatusBarText(Formatted(verify ? 2202 : 2203, name).c_str());
  } else {
    // ctl_run_start returns false only before it stores the end callback, so the cleanup is called
    // by hand here.
    ctl_run_finished(core, true, document);
  }
}

// Returns 1 even when the start is refused; the outcome is in the last run status. With
// leaveOutputs false, keepOutputs is set and ctl_on_run_end skips the output reset.
int ctl_run_text_lines(CtlCore* core, const char* const* lines, int count, bool leaveOutputs) {
  auto record = std::make_unique<TextLinesRecord>();
  BeginTextLines(core, record.get(), lines, count);
  record->savedStatus = ctl_status(core);
  core->statusWord.fetch_and(~(kStSingleStep | kStOptionalSkip | kStOptionalStop));
  core->startLine = 0;
  // Marks the run as internal: ctl_on_run_end then shows no message after a normal stop, and no
  // run events are raised.
  core->statusWord.fetch_or(kStInternalRun);
  core->keepOutputs = leaveOutputs ? 0 : 1;
  // From here TextLinesEnd owns the record, whether the stored callback or the refused start below
  // calls it.
  TextLinesRecord* data = record.release();
  if (!ctl_run_start(core, &TextLinesEnd, data)) TextLinesEnd(core, true, data);
  return 1;
}

}  // namespace veld
