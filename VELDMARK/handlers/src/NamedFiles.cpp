/*
 * Manages the output files that a running program writes, and turns record templates into text. A
 * name is resolved to a full path and checked against protected names and folders before the file
 * is opened; the caller then links the entry into the core's list, where later records find it by
 * name. Each record is expanded from the core's positions, tool number and pass record, then
 * written and flushed. ctl_record_pass keeps the counts and times that the expansion reads, so the
 * pass clock must be started before time codes mean anything.
 */
#include "VELDMARK/handlers/NamedFiles.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "HandlerSupport.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace {

namespace fs = std::filesystem;
using handler_detail::ProgramPathOf;

constexpr int kRotaryAxis = 3;
constexpr double kMmPerInch = 25.4;

// Files of the system's own settings and user rights, refused wherever they lie.
constexpr const char* kProtectedNames[] = {
    "VELDMARK.ini", "Security.dat", "Controls.ini", "CtlIdent.ini", "ToolingData.ini",
};

// Seconds of a tick counter, useful for differences but not as a time of day.
uint32_t NowSeconds() { return vm::sys::TickCount() / 1000; }

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  // Resolves links and dots in the part that exists, so it also works for a file not yet created.
  // On an error the path is tidied by its text alone.
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// Expects a canonical path and compares whole components, so /data2/x is not within /data. An
// empty folder contains nothing.
bool IsWithin(const fs::path& path, const std::string& folder) {
  if (folder.empty()) return false;
  const fs::path base = Canonical(fs::path(folder));
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

std::string ProgramFolder(const CtlCore* core) {
  if (!ProgramPathOf(core).empty()) {
    const fs::path parent = fs::path(ProgramPathOf(core)).parent_path();
    // A bare file name has no parent folder, so that case falls through to the temporary folder as
    // well.
    if (!parent.empty()) return parent.string();
  }
  // A run without a document (program lines run by the core itself) writes to the temporary
  // folder.
  return GetTempFolder();
}

// The axis index must be valid and the axes present. The offset comes off before scaling: a linear
// position of 3 with an offset of 1 gives 2, or 50.8 when units is not 0.
double AxisValue(CtlCore* core, int axis, bool live) {
  double pos = core->axes[axis].pos;
  if (live && core->driver != nullptr) {
    // The driver's captured position is used only if the driver fills that slot; otherwise the
    // core's own value stands.
    if (auto read = ctl_slot<kSlotCapturedPos>(core->driver)) pos = read(core, axis);
  }
  double value = pos - core->totalOffset[axis];
  if (axis == kRotaryAxis) {
    value *= core->rotaryFactor;
  } else if (core->units != 0) {
    value *= kMmPerInch;
  }
  return value;
}

// The letter must be passed in upper case, as only the axis's own letter is converted. Gives -1
// when nothing matches or there is no axis data.
int AxisOfLetter(const CtlCore* core, char letter) {
  const int count = core->axes ? (core->axisCount < 4 ? core->axisCount : 4) : 0;
  for (int a = 0; a < count; ++a) {
    if (std::toupper(static_cast<unsigned char>(core->axes[a].letter)) == letter) return a;
  }
  return -1;
}

std::string TimeOfDay(const std::tm& local) {
  // Hours 0 and 12 both show as 12: 00:05 becomes "12:05AM" and 15:07 becomes " 3:07PM", padded to
  // keep the width.
  int hour = local.tm_hour % 12;
  if (hour == 0) hour = 12;
  char text[16];
  std::snprintf(text, sizeof text, "%2d:%02d%cM", hour, local.tm_min,
                local.tm_hour < 12 ? 'A' : 'P');
  return text;
}

}  // namespace

CtlNamedFile* NamedFile_Find(CtlCore* core, const char* name) {
  for (CtlNamedFile* e = core->namedFiles; e != nullptr; e = e->next) {
    // Compares the name as the program wrote it, ignoring case, and not the resolved path.
    if (strcasecmp(e->name.c_str(), name) == 0) return e;
  }
  return nullptr;
}

// An empty result means the file is refused. Relative names start from the program's folder,
// absolute ones are kept.
std::string NamedFile_Resolve(const CtlCore* core, const char* name) {
  if (name == nullptr || *name == '\0') return {};
  fs::path path(name);
  if (path.is_relative()) path = fs::path(ProgramFolder(core)) / path;
  // Must come before the checks below, so that a name with dots or links is judged by the place it
  // leads to.
  path = Canonical(path);
  const std::string file = path.filename().string();
  if (file.empty()) return {};
  for (const char* protectedName : kProtectedNames) {
    if (strcasecmp(file.c_str(), protectedName) == 0) return {};
  }
  if (IsWithin(path, GetProgramFolder()) || IsWithin(path, GetDataFolder()) ||
      IsWithin(path, GetMachineSettings().GetMachineDir())) {
    return {};
  }
  return path.string();
}

// The entry returned is not yet in the list; the caller owns it until NamedFile_Add. Without
// append, existing content is lost.
CtlNamedFile* NamedFile_Open(CtlCore* core, const char* name, bool append) {
  const std::string path = NamedFile_Resolve(core, name);
  if (path.empty()) {
    LogPrintf(LOG_WARNING, "M22: the program may not write the file '%s'", name);
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), append ? "a" : "w");
  if (file == nullptr) {
    LogPrintf(LOG_WARNING, "M22: the file '%s' cannot be opened", path.c_str());
    return nullptr;
  }
  auto* entry = new (std::nothrow) CtlNamedFile();
  if (entry == nullptr) {
    // No entry exists to own the file, so it has to be closed here.
    std::fclose(file);
    return nullptr;
  }
  entry->name = name;
  entry->kind = 0;
  entry->file = file;
  return entry;
}

// Adds at the tail, which keeps the first file opened at the head, where a record without a name
// looks for it. Walking the links rather than the entries makes an empty list no special case.
void NamedFile_Add(CtlCore* core, CtlNamedFile* entry) {
  entry->next = nullptr;
  CtlNamedFile** link = &core->namedFiles;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
}

void NamedFile_Close(CtlCore* core, CtlNamedFile* entry) {
  (void)core;
  if (entry->kind == 0 && entry->file != nullptr) {
    std::fclose(entry->file);
    // Nulled so that a second close does nothing and a later write is refused.
    entry->file = nullptr;
  }
}

void NamedFile_Remove(CtlCore* core, CtlNamedFile* entry) {
  for (CtlNamedFile** link = &core->namedFiles; *link != nullptr; link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      break;
    }
  }
  // Also reached when the entry was not in the list; the pointer is invalid afterwards either way.
  delete entry;
}

void NamedFile_CloseAll(CtlCore* core) {
  while (CtlNamedFile* entry = core->namedFiles) {
    // The head moves on before the entry is deleted, so the list does not point at freed memory.
    core->namedFiles = entry->next;
    NamedFile_Close(core, entry);
    delete entry;
  }
}

// 3725 seconds give "1:02:05" and 45 give "0:45"; negative input counts as 0. The buffer needs 13
// bytes for the largest int.
char* FormatElapsed(char* out, int seconds) {
  if (seconds < 0) seconds = 0;
  const int m = seconds / 60;
  const int sec = seconds % 60;
  const int h = m / 60;
  const int min = m % 60;
  char* p = out;
  if (h != 0) p += std::sprintf(p, "%d:", h);
  if (min != 0) {
    p += std::sprintf(p, "%02d", min);
  } else {
    *p++ = '0';
  }
  std::sprintf(p, ":%02d", sec);
  return out;
}

std::string NamedFile_Expand(CtlCore* core, const char* text, bool livePositions) {
  // The clock is read once, so that the date and time in one record belong to the same moment.
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return NamedFile_ExpandAt(core, text, livePositions, local);
}

// Copies the text while replacing "~~", the backslash pairs and the @ codes, which match in either
// case. An @ code that fits nothing is dropped. Taking the local time as a parameter makes the
// date and time codes depend on the caller.
std::string NamedFile_ExpandAt(CtlCore* core, const char* text, bool livePositions,
                               const std::tm& local) {
  std::string out;
  const CtlPassRecord& passes = core->passes;
  const uint32_t now = NowSeconds();
  char buffer[64];
  for (const char* p = text; *p != '\0';) {
    if (*p == '~' && p[1] == '~') {
      out += '\n';
      p += 2;
      continue;
    }
    if (*p == '\\' && (p[1] == 't' || p[1] == '\\')) {
      out += p[1] == 't' ? '\t' : '\\';
      p += 2;
      continue;
    }
    // A lone @ at the very end is copied as it stands, which also guarantees that p[1] is a real
    // character below.
    if (*p != '@' || p[1] == '\0') {
      out += *p++;
      continue;
    }
    const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
    // May be the terminating zero, which matches none of the second letters.
    const char next = static_cast<char>(std::toupper(static_cast<unsigned char>(p[2])));
    // Steps over @ and one letter; the two-letter codes step over their second letter themselves.
    p += 2;
    if (code == 'C') {
      // The number of the pass now running, so 1 before a pass has been counted.
      out += std::to_string(passes.count + 1);
    } else if (code == 'D') {
      std::strftime(buffer, sizeof buffer, "%m/%d/%y", &local);
      out += buffer;
    } else if (code == 'F' && next == 'N') {
      ++p;
      char name[512];
      out += FileNamePart(ProgramPathOf(core).c_str(), name, sizeof name);
    } else if (code == 'T' && next == 'A') {
      ++p;
      // No average exists before the first counted pass, and the division would be by zero.
      out += passes.count == 0
                 ? std::string("??:??")
                 : std::string(FormatElapsed(buffer, static_cast<int>(passes.totalSeconds /
                                                                      passes.count)));
    } else if (code == 'T' && next == 'C') {
      ++p;
      out += FormatElapsed(buffer, static_cast<int>(now - passes.passStartSecond));
    } else if (code == 'T' && next == 'D') {
      ++p;
      out += TimeOfDay(local);
    } else if (code == 'T' && next == 'L') {
      ++p;
      out += std::to_string(core->currentTool);
    } else if (code == 'T' && next == 'T') {
      ++p;
      out += FormatElapsed(buffer, static_cast<int>(now - passes.firstStartSecond));
    } else {
      // Tried last, so the codes above win over an axis letter.
      const int axis = AxisOfLetter(core, code);
      if (axis >= 0) {
        std::snprintf(buffer, sizeof buffer, "%lf", AxisValue(core, axis, livePositions));
        out += TrimZeros(buffer);
      }
    }
  }
  return out;
}

bool NamedFile_WriteRecord(CtlCore* core, CtlNamedFile* entry, const char* text,
                           bool livePositions) {
  if (entry == nullptr || entry->file == nullptr) return false;
  std::string line = NamedFile_Expand(core, text, livePositions);
  line += '\n';
  // Flushed after each record, so an error that shows up only when the buffer is emptied is
  // reported for the record that caused it.
  const bool written = std::fwrite(line.data(), 1, line.size(), entry->file) == line.size() &&
                       std::fflush(entry->file) == 0;
  if (!written) LogPrintf(LOG_WARNING, "M22: writing to the file '%s' failed", entry->name.c_str());
  return written;
}

// Without counting it restarts the clock and clears the totals; with counting it closes one pass
// and begins the next. A start at second 100 and passes counted at 160 and 220 give a count of 2
// and a total of 120, so @TA shows an average of 60 seconds.
void ctl_record_pass(CtlCore* core, bool counting) {
  CtlPassRecord& passes = core->passes;
  const uint32_t now = NowSeconds();
  // Counting on a clock that was not started resets it first and then goes on, giving a count of 1
  // with a total of 0.
  if (!counting || !passes.started) {
    passes = CtlPassRecord{};
    passes.started = true;
    passes.firstStartSecond = now;
    passes.passStartSecond = now;
    if (!counting) return;
  }
  ++passes.count;
  passes.passStartSecond = now;
  passes.totalSeconds = now - passes.firstStartSecond;
}

}  // namespace veld
