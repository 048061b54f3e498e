// Loading the drive plug-in of a DSP-family link. The registration is looked up in the machine-wide
// store only, the firmware build is only ever a numeric value name, and a plug-in's library is loaded
// into the server only from where nobody but the administrator can put code.
#include "v5VXLServer/server/DrivePlugin.h"

#include <filesystem>
#include <optional>
#include <string>

#include "ServerObjectDetail.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Guid.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Library.h"

namespace vm::vxl {

namespace plugin_detail {

constexpr std::size_t kMaxClassIdText = 255;

std::optional<std::string> RegisteredLibrary(REFCLSID clsid) {
    auto key =
        profile::RegKey::Open(profile::Hive::ClassesRoot, "CLSID\\" + com::GuidToString(clsid) + "\\InprocServer32");
    if (!key) return std::nullopt;
    return key->GetString("").value_or(std::string());
}

}  // namespace plugin_detail

bool IsTrustedPluginLibrary(const std::string& text) {
    // Only the administrator may place code in the server.
    return sys::IsTrustedLibraryFile(std::filesystem::path(text));
}

bool IsTrustedPluginClass(REFCLSID clsid) {
    // A class without a library registration can only come from this process's own class table.
    const auto library = plugin_detail::RegisteredLibrary(clsid);
    return !library || IsTrustedPluginLibrary(*library);
}

HRESULT Cv5VornServer::LoadDrivePlugin(const char* keyName, int32_t build) {
    releaseDrivePlugin();
    if (!keyName || !*keyName) return HostError(kErrNoDrivePlugin);
    auto root = profile::RegKey::Open(profile::Hive::LocalMachine, kDrivePluginRoot);
    if (!root) return HostError(kErrNoDrivePlugin);
    auto platform = root->OpenSubKey(keyName);
    if (!platform) return HostError(kErrNoDrivePlugin);
    // The build names the value; it never becomes part of a path or a class name.
    const auto text = platform->GetString(std::to_string(build));
    if (!text || text->size() > plugin_detail::kMaxClassIdText) return HostError(kErrNoDrivePlugin);
    CLSID clsid{};
    if (!com::GuidFromString(*text, &clsid) || !IsTrustedPluginClass(clsid)) return HostError(kErrNoDrivePlugin);
    com::ComPtr<IDrivePlugin> plugin;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDrivePlugin, plugin.ReleaseAndGetVoidAddress());
    if (FAILED(hr) || !plugin) return HostError(kErrNoDrivePlugin);
    {
        std::lock_guard<std::mutex> hold(m_pluginLock);
        m_pDrivePlugin = std::move(plugin);
    }
    return hr;
}

}  // namespace vm::vxl
