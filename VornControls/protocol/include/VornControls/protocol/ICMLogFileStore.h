#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vm::host {
class CICMLogFile;
}

namespace vm::vorn {

// The ICM traffic logs of the direct PCI links of this process, one per card and generation,
// shared by every link to that card. Logging is on while the folder is not empty.
class CICMLogFileStore {
public:
    // folder ends with a separator; empty = logging off.
    CICMLogFileStore(std::string folder, int32_t lineLimit);
    ~CICMLogFileStore();
    CICMLogFileStore(const CICMLogFileStore&) = delete;
    CICMLogFileStore& operator=(const CICMLogFileStore&) = delete;

    // The store of the module: settings read once from HKCU "Software\Zelvane\VXLServer"
    // ("PCI Logging", "PCI Logfile Lines"); the files go to "LogFiles" in the user's folder, made
    // private (0700), where the server's traffic logs go too.
    static CICMLogFileStore& Module();

    // The log named key, shared (its use count raised) or made; null when logging is off.
    vm::host::CICMLogFile* Attach(const std::string& key);
    // Lowers the use count; the last release closes and deletes the log.
    void Release(vm::host::CICMLogFile* log);

    const std::string& GetFolder() const { return m_folder; }
    size_t GetOpenCount() const;

private:
    std::string m_folder;
    int32_t m_nLineLimit;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<vm::host::CICMLogFile>> m_logs;
};

}  // namespace vm::vorn
