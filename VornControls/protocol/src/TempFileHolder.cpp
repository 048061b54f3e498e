/*
 * Removes the held path on destruction unless it is kept or empty; failure is ignored, not thrown.
 */
#include "VornControls/protocol/TempFileHolder.h"

#include <filesystem>
#include <system_error>

namespace vm::vorn {

CTempFileHolder::~CTempFileHolder() {
    if (m_bKeep || m_strPath.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(m_strPath, ignored);
}

}  // namespace vm::vorn
