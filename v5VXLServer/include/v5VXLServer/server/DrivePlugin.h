#pragma once
// The interfaces of drive plug-ins: in-process objects, registered per drive platform and firmware
// build, that translate the ICM requests of one drive. Only the calls the server makes are fixed.
#include <cstdint>
#include <string>

#include "platform/com/Dispatch.h"

struct IDrivePlugin : IDispatch {
    static constexpr IID kIid = vm::com::MakeGuid("0FEF1DF2-CC4E-4F03-B609-99C7DA69D457");
    using InterfaceBase = IDispatch;

    // One ICM transaction for the drive, the two VARIANTs laid out as for the server's own
    // transmitICMCommand; a nonzero status is a host error code.
    virtual HRESULT TransmitICMCommand(VARIANT frontStruct, VARIANT* inOut, SHORT* status, LONG broadcast) = 0;
    // The server object's IUnknown, through which the plug-in may call the server.
    virtual HRESULT AttachServer(IUnknown* server) = 0;
    virtual HRESULT GetControllerType(SHORT* type) = 0;

protected:
    ~IDrivePlugin() = default;
};

// The plug-in of an offline link. Its method comes fourth among its own; the three before it
// take the places of IDrivePlugin's methods.
struct IDrivePluginOffline : IDrivePlugin {
    static constexpr IID kIid = vm::com::MakeGuid("D38E8030-4D1B-4F2F-96D3-08487902F4F6");
    using InterfaceBase = IDrivePlugin;

    virtual HRESULT AttachOffline(IUnknown* server, SHORT node, SHORT port) = 0;

protected:
    ~IDrivePluginOffline() = default;
};

inline constexpr IID IID_IDrivePlugin = IDrivePlugin::kIid;
inline constexpr IID IID_IDrivePluginOffline = IDrivePluginOffline::kIid;

namespace vm::vxl {

// The registry key, below HKEY_LOCAL_MACHINE, that holds the plug-in registrations: one subkey per
// platform name, one string value per firmware build (its decimal number) holding the class id.
inline constexpr const char* kDrivePluginRoot = "Software\\Zelvane";
// "No host firmware available for drive": no plug-in could be loaded.
inline constexpr int16_t kErrNoDrivePlugin = 1159;

// Whether the class's in-process library may be loaded into the server: a class registered in this
// process at run time always may; a library named by the registry only when it, and every folder
// above it, belong to the administrator and nobody else can write them.
bool IsTrustedPluginClass(REFCLSID clsid);
// The same test for one library path.
bool IsTrustedPluginLibrary(const std::string& path);

}  // namespace vm::vxl
