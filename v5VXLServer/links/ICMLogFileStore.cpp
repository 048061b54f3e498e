/*
 * Keeps one shared log per key, with a count of its uses. open hands out an existing log with one
 * more use, or creates one if the registry settings turn logging on; close drops a use and removes
 * the log when none are left, so each successful open needs its close. ReadSettings takes no lock
 * itself: apart from the constructor, its callers hold m_lock.
 */
#include "v5VXLServer/links/ICMLogFileStore.h"

#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"

namespace vm::vxl {

CICMLogFileStore::CICMLogFileStore(const std::filesystem::path& dataFolder) : m_dataFolder(dataFolder) {
    ReadSettings();
}

void CICMLogFileStore::ReadSettings() const {
    // Cleared first, so each early return leaves logging off; open takes an empty folder to mean
    // just that.
    m_folder.clear();
    m_nLineLimit = 0;
    const auto key = profile::RegKey::Open(profile::Hive::CurrentUser, "Software\\Zelvane\\VXLServer");
    if (!key) return;
    const auto logging = key->GetDword("PCI Logging");
    if (!logging || *logging == 0) return;
    m_nLineLimit = static_cast<int32_t>(key->GetDword("PCI Logfile Lines").value_or(0));
    m_folder = MakeLogFolder(m_dataFolder ? *m_dataFolder : sys::UserConfigFolder());
}

std::string CICMLogFileStore::MakeLogFolder(const std::filesystem::path& dataFolder) {
    return host::MakeICMLogFolder(dataFolder);
}

CICMLogFileStore::~CICMLogFileStore() = default;

CICMLogFileStore& CICMLogFileStore::Instance() {
    static CICMLogFileStore store;
    return store;
}

// A log that is already open is returned without reading the settings, so switching logging off
// affects only keys opened later. Those get null.
host::CICMLogFile* CICMLogFileStore::open(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& log : m_logs) {
        if (log->GetKey() == key) {
            log->AddUse();
            return log.get();
        }
    }
    ReadSettings();
    if (m_folder.empty()) return nullptr;
    m_logs.push_back(std::make_unique<host::CICMLogFile>(m_nLineLimit, m_folder, key));
    return m_logs.back().get();
}

void CICMLogFileStore::close(host::CICMLogFile* log) {
    if (!log) return;
    // Declared before the lock guard and so destroyed after it: the log is torn down once m_lock
    // is free.
    std::unique_ptr<host::CICMLogFile> gone;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_logs.begin(); it != m_logs.end(); ++it) {
        if (it->get() != log) continue;
        if (log->ReleaseUse() <= 0) {
            gone = std::move(*it);
            m_logs.erase(it);
        }
        return;
    }
}

std::string CICMLogFileStore::GetFolder() const {
    std::lock_guard<std::mutex> hold(m_lock);
    ReadSettings();
    return m_folder;
}

int32_t CICMLogFileStore::GetLineLimit() const {
    std::lock_guard<std::mutex> hold(m_lock);
    ReadSettings();
    return m_nLineLimit;
}

size_t CICMLogFileStore::GetCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_logs.size();
}

}  // namespace vm::vxl
