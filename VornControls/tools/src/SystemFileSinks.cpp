/*
 * Stores incoming bytes either in a file or in a caller's string, with one sink per tag byte. A
 * sink is opened, written to in as many pieces as needed, then committed. File data first goes to
 * a temporary file, and Commit has the administration object move it to its destination. Write
 * returns nothing, so its failures are remembered and surface in Commit. CTagToSinkMap owns the
 * sinks and asks them whether they are done.
 */
#include "VornControls/tools/SystemFileSinks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vm::vorn {

BOOL CMSXSink::GetTargetName(std::string&) const { return FALSE; }

BOOL CMSXSink::Commit() {
    m_bDone = true;
    return TRUE;
}

CMSXFileSink::CMSXFileSink(std::string destination, CZLVAdminWrap& admin)
    : m_strDestination(std::move(destination)), m_admin(admin) {
    // A failure here is not reported; Open finds no valid descriptor and tries again.
    if (auto temp = sys::CreateTempFile("tmp")) {
        m_tempPath = std::move(temp->path);
        m_file = std::move(temp->fd);
    }
}

CMSXFileSink::~CMSXFileSink() {
    // The descriptor is closed before the file is removed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    m_file.Reset();
    std::error_code error;
    if (!m_tempPath.empty()) std::filesystem::remove(m_tempPath, error);
}

BOOL CMSXFileSink::Open() {
    m_nOpenError = 0;
    m_bWriteFailed = false;
    if (!m_file.Valid()) {
        // A second section for the same destination after the first was moved away.
        std::error_code error;
        if (!m_tempPath.empty()) std::filesystem::remove(m_tempPath, error);
        m_tempPath.clear();
        auto temp = sys::CreateTempFile("tmp");
        if (!temp) {
            // The EIO fallback keeps m_nOpenError nonzero after a failed creation, even if errno
            // was left at 0.
            m_nOpenError = errno != 0 ? errno : EIO;
            return FALSE;
        }
        m_tempPath = std::move(temp->path);
        m_file = std::move(temp->fd);
    }
    // Without truncating and rewinding, a sink opened twice would keep the tail of longer earlier
    // content.
    if (::ftruncate(m_file.Get(), 0) != 0 || ::lseek(m_file.Get(), 0, SEEK_SET) != 0) {
        m_nOpenError = errno;
        return FALSE;
    }
    return TRUE;
}

BOOL CMSXFileSink::IsSharingViolation() const {
    return m_nOpenError == ETXTBSY || m_nOpenError == EBUSY ? TRUE : FALSE;
}

// One write may take only part of the data, so the loop advances until nothing is left; an
// interrupted call is repeated.
void CMSXFileSink::Write(const uint8_t* data, std::size_t length) {
    while (length > 0 && m_file.Valid()) {
        const ssize_t written = ::write(m_file.Get(), data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            m_bWriteFailed = true;
            return;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    // Bytes are left over here only when there is no valid descriptor.
    if (length > 0) m_bWriteFailed = true;
}

BOOL CMSXFileSink::GetTargetName(std::string& name) const {
    // "/opt/app/a.dat" yields "a.dat"; a destination without a slash is returned whole.
    const std::size_t slash = m_strDestination.find_last_of('/');
    name = slash == std::string::npos ? m_strDestination : m_strDestination.substr(slash + 1);
    return TRUE;
}

BOOL CMSXFileSink::Register() { return m_admin.RegisterFile(m_strDestination); }

// The sink counts as done even if the commit fails. Closing comes before the move because a close
// can still report a write error.
BOOL CMSXFileSink::Commit() {
    m_bDone = true;
    const bool closed = m_file.Valid() && ::close(m_file.Release()) == 0;
    if (!closed || m_bWriteFailed || m_tempPath.empty() || m_strDestination.empty()) return FALSE;
    if (!m_admin.MoveFile(m_tempPath.string(), m_strDestination)) return FALSE;
    // The temporary path now belongs to the moved file; clearing it keeps the destructor from
    // trying to remove it.
    m_tempPath.clear();
    return TRUE;
}

BOOL CMSXStringSink::Open() {
    m_pTarget->clear();
    return TRUE;
}

void CMSXStringSink::Write(const uint8_t* data, std::size_t length) {
    m_pTarget->append(reinterpret_cast<const char*>(data), length);
}

BOOL CMSXStringSink::Commit() {
    // Text ends at the first NUL: "abc" followed by two NULs becomes "abc".
    const std::size_t nul = m_pTarget->find('\0');
    if (nul != std::string::npos) m_pTarget->resize(nul);
    return CMSXSink::Commit();
}

void CTagToSinkMap::AddFileSink(uint8_t tag, const std::string& destination) {
    // A sink already stored under this tag is destroyed, so pointers that Lookup returned for it
    // become invalid.
    m_sinks[tag] = std::make_unique<CMSXFileSink>(destination, m_admin);
}

void CTagToSinkMap::AddStringSink(uint8_t tag, std::string* target) {
    m_sinks[tag] = std::make_unique<CMSXStringSink>(target);
}

CMSXSink* CTagToSinkMap::Lookup(uint8_t tag) const {
    const auto it = m_sinks.find(tag);
    return it == m_sinks.end() ? nullptr : it->second.get();
}

// An empty map counts as all done.
BOOL CTagToSinkMap::AllDone() const {
    for (const auto& [tag, sink] : m_sinks)
        if (!sink->IsDone()) return FALSE;
    return TRUE;
}

}  // namespace vm::vorn
