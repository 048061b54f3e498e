/*
 * Shares log files between users, with one log object for each key. Attach hands out the log
 * already open under a key and counts another use, or creates it; Release gives a use back and
 * destroys the log when none is left. One mutex guards the list and the use counts changed through
 * it. Module builds the common store on first use from registry settings, and an empty folder
 * means logging is off.
 */
#include "VornControls/protocol/ICMLogFileStore.h"

#include <algorithm>

#include "common/host/ICMLogFile.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"

namespace vm::vorn {

CICMLogFileStore::CICMLogFileStore(std::string folder, int32_t lineLimit)
    : m_folder(std::move(folder)), m_nLineLimit(lineLimit) {}

CICMLogFileStore::~CICMLogFileStore() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_logs.clear();
}

CICMLogFileStore& CICMLogFileStore::Module() {
    static CICMLogFileStore store = [] {
        std::string folder;
        int32_t limit = 0;
        auto key = vm::profile::RegKey::Open(vm::profile::Hive::CurrentUser, "Software\\Zelvane\\VXLServer");
        if (key && key->GetDword("PCI Logging").value_or(0) != 0) {
            limit = static_cast<int32_t>(key->GetDword("PCI Logfile Lines").value_or(0));
            // The log goes to the user's own private folder, the one the server's logs use: the
            // program folder may not be writable, and the traffic is the user's business.
            folder = vm::host::MakeICMLogFolder(vm::sys::UserConfigFolder());
        }
        // The store is built directly in the static variable, as its mutex could not be copied or
        // moved.
        return CICMLogFileStore(std::move(folder), limit);
    }();
    return store;
}

vm::host::CICMLogFile* CICMLogFileStore::Attach(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& log : m_logs) {
        if (log->GetKey() == key) {
            log->AddUse();
            return log.get();
        }
    }
    // Callers must expect null here: it means logging is off, not that something failed.
    if (m_folder.empty()) return nullptr;
    // The list holds pointers, so its growth does not move the logs that callers already use.
    m_logs.push_back(std::make_unique<vm::host::CICMLogFile>(m_nLineLimit, m_folder, key));
    return m_logs.back().get();
}

void CICMLogFileStore::Release(vm::host::CICMLogFile* log) {
    if (!log) return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (log->ReleaseUse() > 0) return;
    // Erasing the entry destroys the log, so the caller's pointer is dead after its last Release.
    m_logs.erase(std::remove_if(m_logs.begin(), m_logs.end(), [log](const auto& p) { return p.get() == log; }),
                 m_logs.end());
}

size_t CICMLogFileStore::GetOpenCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_logs.size();
}

}  // namespace vm::vorn
