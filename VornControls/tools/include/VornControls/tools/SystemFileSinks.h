#pragma once
// Where the sections of a system file go while it is installed: a sink receives one section at a
// time and finishes it with Commit. A file sink writes into a temporary file of its own and has the
// administration object move it into place, since the destination may lie in a folder only that
// object may change; a string sink collects a section as text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "VornControls/tools/AdminWrap.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

class CMSXSink {
public:
    virtual ~CMSXSink() = default;

    // Prepares to receive one section.
    virtual BOOL Open() = 0;
    // Whether the last Open failed because the file was in use.
    virtual BOOL IsSharingViolation() const { return FALSE; }
    virtual void Write(const uint8_t* data, std::size_t length) = 0;
    // The destination's file name without its folder.
    virtual BOOL GetTargetName(std::string& name) const;
    // Asks the administration object to register the destination.
    virtual BOOL Register() { return FALSE; }
    // Finishes the section and sets the done flag; FALSE when the section did not reach its place.
    virtual BOOL Commit();

    bool IsDone() const { return m_bDone; }

protected:
    bool m_bDone = false;
};

class CMSXFileSink final : public CMSXSink {
public:
    // The temporary file ("tmp" and a unique part, in the temporary folder) is made now.
    CMSXFileSink(std::string destination, CZLVAdminWrap& admin);
    // A temporary file that never reached its place is deleted.
    ~CMSXFileSink() override;

    BOOL Open() override;
    BOOL IsSharingViolation() const override;
    void Write(const uint8_t* data, std::size_t length) override;
    BOOL GetTargetName(std::string& name) const override;
    BOOL Register() override;
    // Closes the temporary file and has it moved to the destination.
    BOOL Commit() override;

    const std::string& GetDestination() const { return m_strDestination; }

private:
    std::string m_strDestination;
    CZLVAdminWrap& m_admin;
    std::filesystem::path m_tempPath;  // empty once moved or removed
    sys::UniqueFd m_file;
    int m_nOpenError = 0;  // errno of the last Open (0: opened)
    bool m_bWriteFailed = false;
};

class CMSXStringSink final : public CMSXSink {
public:
    explicit CMSXStringSink(std::string* target) : m_pTarget(target) {}

    BOOL Open() override;
    void Write(const uint8_t* data, std::size_t length) override;
    // The text ends at its first NUL byte.
    BOOL Commit() override;

private:
    std::string* m_pTarget;
};

// The sinks of one install by tag, with the folders that tag-6 sections and INI records refer to.
// The map owns its sinks; a new sink for a tag replaces (and deletes) the old one.
class CTagToSinkMap {
public:
    explicit CTagToSinkMap(CZLVAdminWrap& admin) : m_admin(admin) {}

    void AddFileSink(uint8_t tag, const std::string& destination);
    void AddStringSink(uint8_t tag, std::string* target);
    CMSXSink* Lookup(uint8_t tag) const;
    // Every sink has been committed.
    BOOL AllDone() const;

    CZLVAdminWrap& Admin() const { return m_admin; }

    std::string m_strInstallFolder;
    std::string m_strModuleFolder;
    std::string m_strIniPath;
    std::string m_strLanguagesFolder;

private:
    CZLVAdminWrap& m_admin;
    std::map<uint8_t, std::unique_ptr<CMSXSink>> m_sinks;
};

}  // namespace vm::vorn
