#pragma once
#include <string>

namespace vm::vorn {

// A temporary file that deletes itself when the holder ends, unless it is to be kept.
class CTempFileHolder {
public:
    CTempFileHolder() = default;
    explicit CTempFileHolder(std::string path) : m_strPath(std::move(path)) {}
    virtual ~CTempFileHolder();

    CTempFileHolder(const CTempFileHolder&) = delete;
    CTempFileHolder& operator=(const CTempFileHolder&) = delete;

    void SetPath(std::string path) { m_strPath = std::move(path); }
    const std::string& GetPath() const { return m_strPath; }
    void SetKeep(bool keep) { m_bKeep = keep; }
    bool GetKeep() const { return m_bKeep; }

private:
    std::string m_strPath;
    bool m_bKeep = false;
};

}  // namespace vm::vorn
