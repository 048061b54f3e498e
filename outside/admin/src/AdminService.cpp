/*
 * Carries out file registration, file moves and INI writes for clients of a COM object, and turns
 * each outcome into one of the LONG answer codes. The class entry gives the server
 * CreateAdminObject, which grants an object only when the program folder is writable. The object's
 * methods convert their BSTR arguments to strings and pass them to the namespace functions, which
 * do the work and can also be called directly. Live objects hold a lock on the attached module, so
 * it has to be attached before the first object is made and detached after the last one goes.
 */
#include "outside/admin/AdminService.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "VornControls/tools/AdminInterface.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchTable.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Library.h"

namespace vm::admin {

namespace service_detail {

constexpr const char* kRegisteredFilesKey = "Software\\Zelvane\\Administration\\Registered Files";

// Null leaves objects uncounted. A change while an object lives would break the pairing of its
// Lock and Unlock, as constructor and destructor each load the pointer afresh.
std::atomic<com::remote::LocalServerModule*> g_module{nullptr};

// Folds errno values into the answer codes: ENOTDIR gives 2 just as ENOENT does, while a value
// without a case, such as ENOSPC, gives 31.
LONG FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kAccessDenied;
        case EBUSY:
        case ETXTBSY:
            return kSharingViolation;
        default:
            return kGeneralFailure;
    }
}

class CAdminObject final : public com::ComObject<CAdminObject, com::DispatchImpl<CAdminObject, IZLVAdmin>> {
public:
    CAdminObject() {
        if (auto* module = g_module.load()) module->Lock();
    }
    ~CAdminObject() override {
        if (auto* module = g_module.load()) module->Unlock();
    }

    static const com::DispatchTable& GetDispatchTable() {
        // Built once, on the first call. The argument lists leave out the trailing LONG* of each
        // method, which appears as the VT_I4 result instead.
        static const com::DispatchTable table({
            {"RegisterFile", vorn::kDispAdminRegisterFile, com::DispKind::Method, {VT_BSTR}, VT_I4,
             com::BindDualRetval<&CAdminObject::RegisterFile>()},
            {"MoveFile", vorn::kDispAdminMoveFile, com::DispKind::Method, {VT_BSTR, VT_BSTR}, VT_I4,
             com::BindDualRetval<&CAdminObject::MoveFile>()},
            {"WriteIniEntry", vorn::kDispAdminWriteIniEntry, com::DispKind::Method, {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR},
             VT_I4, com::BindDualRetval<&CAdminObject::WriteIniEntry>()},
            {"PathOperation", vorn::kDispAdminPathOperation, com::DispKind::Method, {VT_BSTR}, VT_I4,
             com::BindDualRetval<&CAdminObject::PathOperation>()},
        });
        return table;
    }

    // The outcome travels in result while the HRESULT stays S_OK, so a client has to read result
    // to notice a refusal. The admin:: qualifier is needed because the member hides the namespace
    // function of the same name.
    HRESULT RegisterFile(BSTR path, LONG* result) override {
        *result = admin::RegisterFile(std::string(com::BstrView(path)));
        return S_OK;
    }
    HRESULT MoveFile(BSTR source, BSTR destination, LONG* result) override {
        *result = MoveFileReplacing(std::string(com::BstrView(source)), std::string(com::BstrView(destination)));
        return S_OK;
    }
    HRESULT WriteIniEntry(BSTR iniPath, BSTR section, BSTR key, BSTR value, LONG* result) override {
        *result = admin::WriteIniEntry(std::string(com::BstrView(iniPath)), std::string(com::BstrView(section)),
                                       std::string(com::BstrView(key)), std::string(com::BstrView(value)));
        return S_OK;
    }
    // What the fourth operation does is not known here: it does nothing and says so.
    HRESULT PathOperation(BSTR, LONG* result) override {
        *result = kGeneralFailure;
        return S_OK;
    }
};

HRESULT CreateAdminObject(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Checked before the object is made, so a refused client gets a null pointer and the module is
    // never locked for it.
    if (!MayAdminister(sys::ProgramFolder())) return E_ACCESSDENIED;
    com::ComPtr<CAdminObject> object = com::MakeObject<CAdminObject>();
    // QueryInterface takes the client's own reference. If riid is not supported, the local pointer
    // held the only one and the object goes on return.
    return object->QueryInterface(riid, ppv);
}

}  // namespace service_detail

LONG RegisterFile(const std::string& path) {
    const std::filesystem::path file(path);
    if (path.empty() || !file.is_absolute()) return kInvalidParameter;
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link passes here and is left to the
    // next check.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return kFileNotFound;
    // Has to come before Open, since loading a library already runs its initialisers.
    if (!sys::IsProtectedEntry(file)) return kAccessDenied;
    bool hasEntryPoint = false;
    // A file that does not open as a library, or lacks the entry point, is recorded below.
    if (auto library = sys::SharedLibrary::Open(file)) hasEntryPoint = library->Symbol("DllRegisterServer") != nullptr;
    if (hasEntryPoint) return SUCCEEDED(com::RegisterServerLibrary(path)) ? 0 : kGeneralFailure;
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, service_detail::kRegisteredFilesKey);
    // The path is the value's name, so registering the same file again rewrites one value.
    return key && key->SetString(path, "registered") ? 0 : kAccessDenied;
}

LONG MoveFileReplacing(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) return kInvalidParameter;
    std::error_code error;
    std::filesystem::rename(source, destination, error);
    if (!error) return 0;
    // Only EXDEV, a rename across file systems, is worth a copy; other errors are final.
    if (error.value() != EXDEV) return service_detail::FromErrno(error.value());
    // Another file system: a copy beside the destination, renamed over it, then the source goes.
    const std::string staging = destination + ".moving~";
    std::filesystem::copy_file(source, staging, std::filesystem::copy_options::overwrite_existing, error);
    if (!error) std::filesystem::rename(staging, destination, error);
    if (error) {
        // A separate code, so that the cleanup does not overwrite the error that is about to be
        // reported.
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        return service_detail::FromErrno(error.value());
    }
    // Reached only once the destination is in place, so a failed copy leaves the source untouched.
    std::filesystem::remove(source, error);
    return 0;
}

LONG WriteIniEntry(const std::string& iniPath, const std::string& section, const std::string& key,
                   const std::string& value) {
    return profile::WriteProfileString(iniPath, section, key, value) ? 0 : kAccessDenied;
}

// access() judges by the real user ID, and a folder that does not exist gives false.
bool MayAdminister(const std::filesystem::path& moduleFolder) { return ::access(moduleFolder.c_str(), W_OK) == 0; }

void AttachAdminModule(com::remote::LocalServerModule* module) { service_detail::g_module = module; }

com::remote::LocalServerClass AdminClassEntry() {
    com::remote::LocalClassRegistration registration;
    registration.progId = "Zelvane.Administration.1";
    registration.versionIndependentProgId = "Zelvane.Administration";
    registration.description = "Zelvane Administration";
    registration.programmable = true;
    return {CLSID_ZLVAdmin, &service_detail::CreateAdminObject, registration};
}

}  // namespace vm::admin
