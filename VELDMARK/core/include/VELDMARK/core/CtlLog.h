#pragma once
// VELDMARK's logging service. Every module writes through LogPrintf (category, format, ...). A
// line goes to the debugger output and, by two category masks, to the day's fault file and log
// file in the logs folder. Logging never reports failure to its callers.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

// Categories (only the low 5 bits select a mask bit).
enum : std::uint32_t {
  LOG_VORN_ERR = 0,
  LOG_CAN_INFO = 1,
  LOG_CAN_ERROR = 2,
  LOG_VORN_API = 3,
  LOG_VERBOSE = 16,
  LOG_WARNING = 17,
  LOG_ERROR = 18,
  LOG_DEBUG_ERR = 19,
  LOG_DEBUG_WARN = 20,
  LOG_DEBUG = 21,
};

class CCTLLog {
 public:
  static constexpr std::uint32_t kDefaultFaultMask = 0xC0000u;     // categories 18 and 19
  static constexpr std::uint32_t kDefaultLogMask = 0xFFF3FFFFu;    // all but 18 and 19
  static constexpr int kDefaultDeleteOlderThan = 2;

  // logsFolder: where the files lie (empty: GetLogsFolder()). now: the wall clock (empty: the
  // system's).
  explicit CCTLLog(std::string logsFolder = {}, std::function<std::time_t()> now = {});
  ~CCTLLog();
  CCTLLog(const CCTLLog&) = delete;
  CCTLLog& operator=(const CCTLLog&) = delete;

  // At application start, after the application profile is known: reads the masks of section
  // "Log" and deletes old files. Answers 1.
  int Init();
  // At application exit: writes changed masks back to the profile. Answers 1.
  int Shutdown();

  // Formats and writes one message (a trailing newline is removed).
  void LogV(std::uint32_t category, const char* format, std::va_list args);
  // Formats and writes one message through this service.
  void Printf(std::uint32_t category, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Writes the message to the files whose mask has the category. Answers 1.
  int Write(const char* message, std::uint32_t category);
  // Appends a line to a file (opened and closed for the line); 1 on success, 0 when dropped.
  static int AppendLine(const std::string& fileName, const std::string& line);

  bool IsFaultCategory(std::uint32_t category) const;
  bool IsLogCategory(std::uint32_t category) const;
  bool IsLogged(std::uint32_t category) const;
  static const char* GetCategoryTag(std::uint32_t category);

  std::uint32_t GetFaultMask() const { return faultMask_.load(std::memory_order_relaxed); }
  std::uint32_t GetLogMask() const { return logMask_.load(std::memory_order_relaxed); }
  // Store the mask when it differs and mark the settings changed; 1 when it changed, else 0.
  int SetFaultMask(std::uint32_t mask);
  int SetLogMask(std::uint32_t mask);

  // The day's file name (fixed at the first use in the run), or with pattern set the search
  // pattern of these files in the logs folder.
  std::string GetFaultFileName(bool pattern);
  std::string GetLogFileName(bool pattern);

  // Deletes fault and log files dated before today minus days (the date in their names).
  void DeleteOldFiles(int days);

 private:
  std::string LogsFolder() const;
  // The cached name, made on first use (the caller holds the file's lock).
  const std::string& FileName(const char* format, std::string& cache);
  std::time_t Now() const;
  const std::string& DateTimeText() const;
  // A file the service keeps open to append its lines, and the name it was opened by.
  struct OpenFile {
    std::string name;
    int fd = -1;
  };
  // Appends a line to the file kept open under that name (opened when it is not, or when the file
  // was removed); 1 on success, 0 when dropped. Under the file's critical section.
  static int AppendKept(OpenFile& file, const std::string& fileName, const std::string& line);

  std::string logsFolder_;
  std::function<std::time_t()> now_;
  std::mutex logFileLock_;
  std::mutex faultFileLock_;
  std::atomic<std::uint32_t> faultMask_{kDefaultFaultMask};
  std::atomic<std::uint32_t> logMask_{kDefaultLogMask};
  std::atomic<bool> changed_{false};
  std::string logFileName_;
  std::string faultFileName_;
  OpenFile logFile_;    // under logFileLock_
  OpenFile faultFile_;  // under faultFileLock_
};

// The one logging service of the process.
CCTLLog& GetLog();

void LogPrintf(std::uint32_t category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
