#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/host/ICMLogFile.h"

namespace vm::vxl {

// The process's ICM traffic logs of the card links, one per card key, shared by every link that
// opens the same key. Logging is on when the per-user value "PCI Logging" of
// "Software\Zelvane\VXLServer" is nonzero; the logs then go to "LogFiles" in the user's own
// data folder (made 0700: the program's folder is not the user's to write, and the traffic is
// the user's business), each file pair taking "PCI Logfile Lines" lines (0 when missing) before
// it alternates. A log file is never opened through a link.
class CICMLogFileStore {
public:
    // Reads the settings; the logs go to dataFolder / "LogFiles". Logging stays off when that
    // folder cannot be made private.
    explicit CICMLogFileStore(const std::filesystem::path& dataFolder);
    ~CICMLogFileStore();
    CICMLogFileStore(const CICMLogFileStore&) = delete;
    CICMLogFileStore& operator=(const CICMLogFileStore&) = delete;

    // The process's store, built on first use, in the user's configuration folder.
    static CICMLogFileStore& Instance();
    // The folder of the server's traffic logs (dataFolder / "LogFiles", private to the user), made
    // when missing; ends with a separator, empty when it cannot be made private.
    static std::string MakeLogFolder(const std::filesystem::path& dataFolder);

    // The log of the key (one use more), a new one when logging is on, or null when it is off.
    host::CICMLogFile* open(const std::string& key);
    // One use less; the last use deletes the log.
    void close(host::CICMLogFile* log);

    // Empty when logging is off; otherwise ends with a separator.
    const std::string& GetFolder() const { return m_folder; }
    int32_t GetLineLimit() const { return m_nLineLimit; }
    size_t GetCount() const;

private:
    std::vector<std::unique_ptr<host::CICMLogFile>> m_logs;
    std::string m_folder;
    int32_t m_nLineLimit = 0;
    mutable std::mutex m_lock;
};

}  // namespace vm::vxl
