#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/host/ICMLogFile.h"

namespace vm::vxl {

// The process's ICM traffic logs of the card links, one per card key, shared by every link that
// opens the same key. Logging is on when the per-user value "PCI Logging" of
// "Software\Zelvane\VXLServer" is nonzero; the logs then go to "LogFiles" in the user's own
// data folder (made 0700: the program's folder is not the user's to write, and the traffic is
// the user's business), each file pair taking "PCI Logfile Lines" lines (0 when missing) before
// it alternates. The settings are read again for each new log, so a link set after they change
// follows them; the logs already open keep theirs. A log file is never opened through a link.
class CICMLogFileStore {
public:
    // Reads the settings; the logs go to dataFolder / "LogFiles". Logging stays off when that
    // folder cannot be made private.
    explicit CICMLogFileStore(const std::filesystem::path& dataFolder);
    ~CICMLogFileStore();
    CICMLogFileStore(const CICMLogFileStore&) = delete;
    CICMLogFileStore& operator=(const CICMLogFileStore&) = delete;

    // The process's store, built on first use; its logs go to the user's configuration folder of
    // the time each one is opened.
    static CICMLogFileStore& Instance();
    // The folder of the server's traffic logs (dataFolder / "LogFiles", private to the user), made
    // when missing; ends with a separator, empty when it cannot be made private.
    static std::string MakeLogFolder(const std::filesystem::path& dataFolder);

    // The log of the key (one use more), a new one when logging is on, or null when it is off.
    host::CICMLogFile* open(const std::string& key);
    // One use less; the last use deletes the log.
    void close(host::CICMLogFile* log);

    // The folder and line count of a log opened now, read from the settings: the folder is empty
    // when logging is off, and otherwise ends with a separator.
    std::string GetFolder() const;
    int32_t GetLineLimit() const;
    size_t GetCount() const;

private:
    CICMLogFileStore() = default;  // follows the user's configuration folder
    // Reads the settings into m_folder and m_nLineLimit (under m_lock, or before any other use).
    void ReadSettings() const;

    std::vector<std::unique_ptr<host::CICMLogFile>> m_logs;
    std::optional<std::filesystem::path> m_dataFolder;  // none: the user's configuration folder
    mutable std::string m_folder;
    mutable int32_t m_nLineLimit = 0;
    mutable std::mutex m_lock;
};

}  // namespace vm::vxl
