/*
 * Writes time-stamped messages to a daily fault file, a daily log file or both, as two category
 * bit masks decide. LogPrintf and Printf pass through LogV, which formats the text, to Write,
 * which builds the line and appends it. Each file has its own mutex covering its cached name and
 * its open descriptor. Init loads the masks from the profile and removes old files; Shutdown
 * stores the masks again if a setter changed them.
 */
#include "VELDMARK/core/CtlLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/DebugOutput.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/Folders.h"

namespace veld::detail {
namespace {

// The folder is put directly in front of the name, so it must end with a separator. A change to
// these names needs the same change in the patterns below, or old files are no longer found.
constexpr const char kFaultNameFormat[] = "%sControl.Faults.%02d%02d%02d.log";
constexpr const char kLogNameFormat[] = "%sControl.Logs.%02d%02d%02d.log";
constexpr const char kFaultPattern[] = "Control.Faults.*.log";
constexpr const char kLogPattern[] = "Control.Logs.*.log";

// Only the low five bits count, which keeps the shift within 32 bits: category 33 shares the bit
// of category 1.
std::uint32_t MaskBit(std::uint32_t category) { return 1u << (category & 31u); }

// Formats into a buffer on the stack first: nearly every message fits, and is formatted once.
std::string FormatMessage(const char* format, std::va_list args) {
  char first[512];
  std::va_list copy;
  // The first pass uses up its argument list, so it works on a copy and leaves args fresh for a
  // second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(first, sizeof first, format, copy);
  va_end(copy);
  if (needed <= 0) {
    return {};
  }
  if (static_cast<std::size_t>(needed) < sizeof first) {
    return std::string(first, static_cast<std::size_t>(needed));
  }
  // vsnprintf also writes a terminating zero and needs room for it; the resize below takes it off
  // again. A message of 511 characters still fits the stack buffer, one of 512 comes here.
  std::string text(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(needed));
  return text;
}

// The date number of a file: the digits just before the last '.' of its path.
long FileDateNumber(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) {
    return 0;
  }
  // In "Control.Logs.260305.log" the last dot stands before "log", and walking back over the
  // digits gives 260305. Without digits there the result is 0.
  std::size_t start = dot;
  while (start > 0 && path[start - 1] >= '0' && path[start - 1] <= '9') {
    --start;
  }
  return start == dot ? 0 : std::strtol(path.substr(start, dot - start).c_str(), nullptr, 10);
}

bool MatchesLogPattern(const std::string& name, const std::string& pattern) {
  const auto star = pattern.find('*');
  const std::string prefix = pattern.substr(0, star);
  const std::string suffix = pattern.substr(star + 1);
  // The length test keeps prefix and suffix from overlapping in a short name. The pattern must
  // contain a '*'; letter case is ignored.
  return name.size() >= prefix.size() + suffix.size() &&
         strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0 &&
         strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

}  // namespace
}  // namespace veld::detail

using namespace veld::detail;

CCTLLog::CCTLLog(std::string logsFolder, std::function<std::time_t()> now)
    : logsFolder_(std::move(logsFolder)), now_(std::move(now)) {}

// A clock passed to the constructor replaces the system time for stamps, file names and the age of
// old files.
std::time_t CCTLLog::Now() const { return now_ ? now_() : std::time(nullptr); }

std::string CCTLLog::LogsFolder() const {
  return logsFolder_.empty() ? GetLogsFolder() : logsFolder_;
}

const std::string& CCTLLog::DateTimeText() const {
  // Formatted once a second on each thread: the log takes hundreds of lines a second.
  thread_local std::time_t formattedAt = 0;
  // One text per thread, shared by all logs used on that thread. The returned reference keeps its
  // content only until the thread's next call in a later second.
  thread_local std::string text;
  const std::time_t now = Now();
  // The test for an empty text covers the first call, when a clock at 0 would equal the initial
  // formattedAt.
  if (text.empty() || now != formattedAt) {
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    // The date and the time of day in 24-hour form ("12/12/26 14:05:00"): an AM/PM mark after a
    // 24-hour time would read "14:05:00 PM".
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%x %X", &local);
    text.assign(buffer, n);
    formattedAt = now;
  }
  return text;
}

bool CCTLLog::IsFaultCategory(std::uint32_t category) const {
  return (GetFaultMask() & MaskBit(category)) != 0;
}

bool CCTLLog::IsLogCategory(std::uint32_t category) const {
  return (GetLogMask() & MaskBit(category)) != 0;
}

bool CCTLLog::IsLogged(std::uint32_t category) const {
  return IsFaultCategory(category) || IsLogCategory(category);
}

const char* CCTLLog::GetCategoryTag(std::uint32_t category) {
  switch (category) {
    case 0:
      return "VORN ERR  ";
    case 1:
      return "CAN Info  ";
    case 2:
      return "CAN Error ";
    case 3:
      return "VORN API ";
    case 16:
      return "Verbose   ";
    case 17:
      return "Warning   ";
    case 18:
      return "Error     ";
    case 19:
      return "DebugErr  ";
    case 20:
      return "DebugWarn ";
    case 21:
      return "Debug     ";
    default:
      return "Unknown ";
  }
}

int CCTLLog::SetFaultMask(std::uint32_t mask) {
  // exchange stores the new mask and returns the old one in one step. Setting the same mask again
  // returns 0 and does not mark the settings as changed.
  if (faultMask_.exchange(mask) == mask) {
    return 0;
  }
  changed_ = true;
  return 1;
}

int CCTLLog::SetLogMask(std::uint32_t mask) {
  if (logMask_.exchange(mask) == mask) {
    return 0;
  }
  changed_ = true;
  return 1;
}

const std::string& CCTLLog::FileName(const char* format, std::string& cache) {
  // The date is taken at first use and then kept, so a run that passes midnight stays with its
  // file. The caller must hold the mutex that belongs to this cache.
  if (cache.empty()) {
    const std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    std::string folder = LogsFolder();
    std::vector<char> name(folder.size() + 64);
    std::snprintf(name.data(), name.size(), format, folder.c_str(), local.tm_year % 100,
                  local.tm_mon + 1, local.tm_mday);
    cache = name.data();
  }
  return cache;
}

std::string CCTLLog::GetFaultFileName(bool pattern) {
  if (pattern) {
    // The pattern is built from constants and the folder and does not touch the cached name, so no
    // lock is taken.
    return LogsFolder() + kFaultPattern;
  }
  std::lock_guard<std::mutex> hold(faultFileLock_);
  return FileName(kFaultNameFormat, faultFileName_);
}

std::string CCTLLog::GetLogFileName(bool pattern) {
  if (pattern) {
    return LogsFolder() + kLogPattern;
  }
  std::lock_guard<std::mutex> hold(logFileLock_);
  return FileName(kLogNameFormat, logFileName_);
}

namespace veld::detail {
namespace {

int OpenToAppend(const std::string& fileName) {
  return ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Writes the line to the end of a file opened to append; false when the write fails (the line is
// dropped). The line goes in one write, which no other writer's line can enter: an appending
// writer's write is placed at the end whole. (A lock for the line's length kept nothing more out,
// and it dropped the line of a writer that found it taken.)
bool WriteLine(int fd, const std::string& line) {
  bool ok = true;
  std::size_t written = 0;
  // A write may accept only part of the line; the loop then sends the rest.
  while (ok && written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0) {
      ok = false;
    } else {
      written += static_cast<std::size_t>(n);
    }
  }
  return ok;
}

}  // namespace
}  // namespace veld::detail

// Opens and closes the file around a single line and takes no lock, unlike AppendKept, which
// relies on its caller's.
int CCTLLog::AppendLine(const std::string& fileName, const std::string& line) {
  const int fd = OpenToAppend(fileName);
  if (fd < 0) {
    return 0;
  }
  const bool ok = WriteLine(fd, line);
  OutputDebugText(line);
  ::close(fd);
  return ok ? 1 : 0;
}

CCTLLog::~CCTLLog() {
  const std::pair<std::mutex*, OpenFile*> files[] = {{&logFileLock_, &logFile_}, {&faultFileLock_, &faultFile_}};
  for (const auto& [lock, file] : files) {
    // Waits for a line being written before its descriptor is closed.
    std::lock_guard<std::mutex> hold(*lock);
    if (file->fd >= 0) {
      ::close(file->fd);
      file->fd = -1;
    }
  }
}

// The caller holds the file's mutex, since both the descriptor and its name may change here.
int CCTLLog::AppendKept(OpenFile& file, const std::string& fileName, const std::string& line) {
  // The day's file stays open from line to line (its name is fixed for the run): opening and
  // closing it for every line cost more than the write, at hundreds of lines a second. A file
  // removed meanwhile is made anew, as opening it for the line would.
  if (file.fd >= 0) {
    struct stat status {};
    // fstat looks at the open file itself, so a link count of 0 shows that its name was deleted
    // while the descriptor stayed open.
    if (file.name != fileName || ::fstat(file.fd, &status) != 0 || status.st_nlink == 0) {
      ::close(file.fd);
      file.fd = -1;
    }
  }
  if (file.fd < 0) {
    file.fd = OpenToAppend(fileName);
    if (file.fd < 0) {
      return 0;
    }
    file.name = fileName;
  }
  const bool ok = WriteLine(file.fd, line);
  OutputDebugText(line);
  return ok ? 1 : 0;
}

int CCTLLog::Write(const char* message, std::uint32_t category) {
  const bool toFault = IsFaultCategory(category);
  const bool toLog = IsLogCategory(category);
  // A category in neither mask counts as done. The result is 1 in every case, even when a file
  // could not be written.
  if (!toFault && !toLog) {
    return 1;
  }
  const std::string& stamp = DateTimeText();
  const char* tag = GetCategoryTag(category);
  const char* text = message == nullptr ? "" : message;
  std::string line;
  // The extra 3 are the two tabs and the newline.
  line.reserve(stamp.size() + std::strlen(tag) + std::strlen(text) + 3);
  line.append(stamp).append(1, '\t').append(tag).append(1, '\t').append(text).append(1, '\n');
  // The two locks are taken one after the other, never together. A category in both masks puts the
  // same line in both files.
  if (toFault) {
    std::lock_guard<std::mutex> hold(faultFileLock_);
    AppendKept(faultFile_, FileName(kFaultNameFormat, faultFileName_), line);
  }
  if (toLog) {
    std::lock_guard<std::mutex> hold(logFileLock_);
    AppendKept(logFile_, FileName(kLogNameFormat, logFileName_), line);
  }
  return 1;
}

void CCTLLog::LogV(std::uint32_t category, const char* format, std::va_list args) {
  // This category is dropped before the cost of formatting. Others are formatted even when no mask
  // selects them, because the debug output receives them.
  if (category == LOG_VORN_API && !IsLogged(category)) {
    return;
  }
  std::string message = FormatMessage(format, args);
  OutputDebugText(message);
  // Write adds its own newline, so one at the end of the message is removed to avoid a blank line.
  if (!message.empty() && message.back() == '\n') {
    message.pop_back();
  }
  Write(message.c_str(), category);
}

void CCTLLog::DeleteOldFiles(int days) {
  const std::time_t cutTime = Now() - static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&cutTime, &local);
  // The same digits as in a file name, so plain numbers compare as dates: year 26, month 3, day 5
  // gives 260305. A file of the cut-off day itself is kept.
  const long cutOff = (local.tm_year % 100) * 10000L + (local.tm_mon + 1) * 100L + local.tm_mday;
  const std::string folder = LogsFolder();
  const std::pair<const char*, const char*> kinds[] = {{kFaultPattern, "Fault log"},
                                                       {kLogPattern, "log"}};
  for (const auto& [pattern, kind] : kinds) {
    // Names are gathered first and deleted afterwards, so the folder does not change under the
    // iterator through these deletions or the log lines they cause.
    std::vector<std::string> matches;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (MatchesLogPattern(name, pattern)) {
        matches.push_back(folder + name);
      }
    }
    for (const auto& path : matches) {
      // The file is removed only if it is older, and reported only if the removal worked.
      if (FileDateNumber(path) < cutOff && ::unlink(path.c_str()) == 0) {
        Printf(LOG_VERBOSE, "Deleted old %s file '%s'", kind, path.c_str());
      }
    }
  }
}

int CCTLLog::Init() {
  // Logged under the masks in force before the profile is read.
  Printf(LOG_VERBOSE, "Initializing Logging Services...");
  const std::string profile = GetAppProfile().GetProfileName();
  CIniFile ini(profile.c_str(), "Log");
  // The masks are stored as signed 32-bit numbers (the log mask reads -786433).
  faultMask_ = static_cast<std::uint32_t>(
      ini.ReadInt("Log", "LogToFaultMask", static_cast<std::int32_t>(GetFaultMask())));
  // A missing entry keeps the present mask. -786433 is 0xFFF3FFFF, with bits 18 and 19 clear, so
  // categories 18 and 19 stay out of the log file. Storing directly, not through SetLogMask,
  // leaves changed_ alone, so loading causes no write at Shutdown.
  logMask_ = static_cast<std::uint32_t>(
      ini.ReadInt("Log", "LogToLogMask", static_cast<std::int32_t>(GetLogMask())));
  // Runs after the masks are loaded, so its messages already follow them.
  DeleteOldFiles(static_cast<int>(ini.ReadInt("Log", "DeleteOlderThan", kDefaultDeleteOlderThan)));
  return 1;
}

int CCTLLog::Shutdown() {
  Printf(LOG_VERBOSE, "Shutting down Logging Services...");
  // Reading and clearing the flag in one step means a second Shutdown writes nothing unless a mask
  // has changed since.
  if (changed_.exchange(false)) {
    CAppProfile& profile = GetAppProfile();
    profile.WriteProfileInt("Log", "LogToFaultMask", static_cast<std::int32_t>(GetFaultMask()));
    profile.WriteProfileInt("Log", "LogToLogMask", static_cast<std::int32_t>(GetLogMask()));
  }
  return 1;
}

void CCTLLog::Printf(std::uint32_t category, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  LogV(category, format, args);
  va_end(args);
}

CCTLLog& GetLog() {
  // Built on the first call, also when several threads arrive at once, and destroyed at program
  // exit, when its files are closed.
  static CCTLLog log;
  return log;
}

void LogPrintf(std::uint32_t category, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // Hands the argument list to LogV, as a variable argument list cannot be passed on to Printf.
  GetLog().LogV(category, format, args);
  va_end(args);
}
