// The control's dispatch table: the controller's member table with the forwarding handlers,
// completed by the members the control answers itself.
#include <array>

#include "VornControls/api/ControllerDispatchTable.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/OleException.h"

namespace vm::vorn {

namespace dispatch_detail {

using Ctrl = CVornControllerCtrl;
using com::Bind;

// Wraps one control member function as a table handler. The function is a template argument, so
// each member gets its own instantiation of Bind and the row has no separate function pointer or
// instance to store. The object is supplied only when the handler is called. The name passed in
// must not be overloaded, because the address of an overload set cannot be deduced for an auto
// template argument.
template <auto Fn>
constexpr com::DispHandler Member() {
    return Bind<Fn>();
}

// Handler shared by the event installers that differ only in their kind number. A handler receives
// just the object and the call's arguments, so the kind has to be fixed at compile time. The
// caller passes a single flag. For example, InstallStopSwitchEventHandler called with true runs
// InstallKind<4>, which calls InstallEventHandler(4, TRUE) and so asks the server for kind 4.
template <SHORT Kind>
void InstallKind(void* object, com::DispatchArgs& args) {
    // The object arrives untyped, and a static_cast from void* neither checks the type nor adjusts
    // the address. The table must therefore be invoked with a pointer that was a
    // CVornControllerCtrl pointer when it became void*, not a pointer to one of its base
    // interfaces. Argument 0 is the install flag. InstallEventHandler raises a dispatch error when
    // there is no server or the server refuses the kind, and that error passes straight through
    // this handler.
    static_cast<Ctrl*>(object)->InstallEventHandler(Kind, args.Bool(0));
}

// Builds the table row for one event kind, so that the member name and its number stand side by
// side in the list below. The name is kept as a pointer and must outlive the table, which a string
// literal does. The kind is passed on unchanged to the server, so a changed number installs a
// different event under the same name.
template <SHORT Kind>
constexpr api::SpecialMemberHandlers Install(const char* name) {
    // Installers are methods, so the handler takes the first slot, the one that properties use for
    // their read half. The put slot stays null here. ControlMembers later looks at the declared
    // access of the member to decide whether that null is filled.
    return {name, &InstallKind<Kind>, nullptr};
}

// A half that the type library declares and whose code is not in this module yet.
void NotBuiltHandler(void*, com::DispatchArgs&) { throw com::COleException(E_NOTIMPL); }

// Each row gives the member name, the handler for a read or a method call, and the handler for a
// write. Methods such as AboutBox use the first slot, and MotorBrake and RealTimeClock have only a
// write half. InstallBusEventHandler does not use Install<> because it installs two kinds, 2 and
// 3, and accepts that some links refuse the second. The serial family links share one member
// template and differ only in its number: SetTavrixBXLink runs SetSerialFamilyLink<2> and
// SetPendrelLink runs SetSerialFamilyLink<21>. A null says that this row has no handler for that
// half, not that the half is forbidden.
const api::SpecialMemberHandlers kControlMembers[] = {
    {"ShowProgressDialogs", Member<&Ctrl::GetShowProgressDialogs>(), Member<&Ctrl::SetShowProgressDialogs>()},
    {"ControllerID", Member<&Ctrl::GetControllerID>(), nullptr},
    {"ControllerPresent", Member<&Ctrl::GetControllerPresent>(), nullptr},
    {"ServerVersion", Member<&Ctrl::GetServerVersion>(), nullptr},
    {"VXLErrorOffsetGlobal", Member<&Ctrl::GetVXLErrorOffsetGlobal>(), Member<&Ctrl::SetVXLErrorOffsetGlobal>()},
    {"AboutBox", Member<&Ctrl::AboutBox>(), nullptr},
    Install<0>("InstallSerialReceiveEventHandler"),
    Install<1>("InstallErrorEventHandler"),
    {"InstallBusEventHandler", Member<&Ctrl::InstallBusEventHandler>(), nullptr},
    Install<4>("InstallStopSwitchEventHandler"),
    Install<5>("InstallFastInEventHandler"),
    Install<6>("InstallTimerEventHandler"),
    Install<7>("InstallInputEventHandler"),
    Install<9>("InstallCommsEventHandler"),
    Install<11>("InstallDPREventHandler"),
    Install<12>("InstallKnifeEventHandler"),
    Install<13>("InstallMoveBufferLowEventHandler"),
    Install<14>("InstallAxisIdleEventHandler"),
    Install<15>("InstallResetEventHandler"),
    Install<16>("InstallUnknownEventHandler"),
    Install<17>("InstallLatchEventHandler"),
    Install<18>("InstallBusMessageEventHandler"),
    Install<19>("InstallTerminalReceiveEventHandler"),
    Install<20>("InstallStopEventHandler"),
    {"InstallUSBDeviceChangedHandler", Member<&Ctrl::InstallUSBDeviceChangedHandler>(), nullptr},
    {"MultipleCommandsExecute", Member<&Ctrl::MultipleCommandsExecute>(), nullptr},
    {"TransmitICMCommand", Member<&Ctrl::TransmitICMCommand>(), nullptr},
    {"SetTavrixPCI1Link", Member<&Ctrl::SetTavrixPCI1Link>(), nullptr},
    {"SetTavrixPCIFastLink", Member<&Ctrl::SetTavrixPCIFastLink>(), nullptr},
    {"SetTavrixPCI2FastLink", Member<&Ctrl::SetTavrixPCI2FastLink>(), nullptr},
    {"SetNullLink", Member<&Ctrl::SetNullLink>(), nullptr},
    {"SetSimvantaLink", Member<&Ctrl::SetSimvantaLink>(), nullptr},
    {"SetSerialControllerLink", Member<&Ctrl::SetSerialControllerLink>(), nullptr},
    {"SetTavrixBXLink", Member<&Ctrl::SetSerialFamilyLink<2>>(), nullptr},
    {"SetVornDrive2Link", Member<&Ctrl::SetSerialFamilyLink<14>>(), nullptr},
    {"SetTrenvoldPlus2Link", Member<&Ctrl::SetSerialFamilyLink<15>>(), nullptr},
    {"SetTrenvold2Link", Member<&Ctrl::SetSerialFamilyLink<16>>(), nullptr},
    {"SetTavrixBX2Link", Member<&Ctrl::SetSerialFamilyLink<17>>(), nullptr},
    {"SetWexanAmpLink", Member<&Ctrl::SetSerialFamilyLink<18>>(), nullptr},
    {"SetTavrixSTLink", Member<&Ctrl::SetSerialFamilyLink<19>>(), nullptr},
    {"SetTavrixESLink", Member<&Ctrl::SetSerialFamilyLink<20>>(), nullptr},
    {"SetPendrelLink", Member<&Ctrl::SetSerialFamilyLink<21>>(), nullptr},
    {"SetTavrixESBLink", Member<&Ctrl::SetSerialFamilyLink<23>>(), nullptr},
    {"SetTZ410Link", Member<&Ctrl::SetSerialFamilyLink<25>>(), nullptr},
    {"SetSolmiraLink", Member<&Ctrl::SetSerialFamilyLink<26>>(), nullptr},
    {"SetPendrelE100Link", Member<&Ctrl::SetSerialFamilyLink<27>>(), nullptr},
    {"SetTavrixE100Link", Member<&Ctrl::SetSerialFamilyLink<31>>(), nullptr},
    {"SetDSPControllerLink", Member<&Ctrl::SetDSPControllerLink>(), nullptr},
    {"SetOfflineDSPControllerLink", Member<&Ctrl::SetOfflineDSPControllerLink>(), nullptr},
    {"SetUSBControllerLink", Member<&Ctrl::SetUSBControllerLink>(), nullptr},
    {"SetUSBDeviceLink", Member<&Ctrl::SetUSBDeviceLink>(), nullptr},
    {"SetEthernetControllerLink", Member<&Ctrl::SetEthernetControllerLink>(), nullptr},
    {"SetK7SerialLink", Member<&Ctrl::SetK7SerialLink>(), nullptr},
    {"SetK7USBDeviceLink", Member<&Ctrl::SetK7USBDeviceLink>(), nullptr},
    {"SetK7USBLink", Member<&Ctrl::SetK7USBLink>(), nullptr},
    {"SetRouteToDCFLink", Member<&Ctrl::SetRouteToDCFLink>(), nullptr},
    {"SetRouteFromDCFLink", Member<&Ctrl::SetRouteFromDCFLink>(), nullptr},
    {"SetDCFSection", Member<&Ctrl::SetDCFSection>(), nullptr},
    {"SetControllerTarget", Member<&Ctrl::SetControllerTarget>(), nullptr},
    {"USBDeviceList", Member<&Ctrl::GetUSBDeviceList>(), nullptr},
    {"K7USBDeviceList", Member<&Ctrl::GetK7USBDeviceList>(), nullptr},
    {"VectorA", Member<&Ctrl::VectorA>(), nullptr},
    {"VectorR", Member<&Ctrl::VectorR>(), nullptr},
    {"DoGo", Member<&Ctrl::DoGo>(), nullptr},
    {"DoGo1", Member<&Ctrl::DoGo1>(), nullptr},
    {"DoGo2", Member<&Ctrl::DoGo2>(), nullptr},
    {"DoGo3", Member<&Ctrl::DoGo3>(), nullptr},
    {"DoGo4", Member<&Ctrl::DoGo4>(), nullptr},
    {"DoCancel", Member<&Ctrl::DoCancel>(), nullptr},
    {"DoStop", Member<&Ctrl::DoStop>(), nullptr},
    {"DoReset", Member<&Ctrl::DoReset>(), nullptr},
    {"DoDefault", Member<&Ctrl::DoDefault>(), nullptr},
    {"CamSegment", Member<&Ctrl::CamSegment>(), nullptr},
    {"SplineSegment", Member<&Ctrl::SplineSegment>(), nullptr},
    {"CamTable", Member<&Ctrl::CamTable>(), nullptr},
    {"PrecisionTable", Member<&Ctrl::PrecisionTable>(), nullptr},
    {"SplineTable", Member<&Ctrl::SplineTable>(), nullptr},
    {"CamBoxData", Member<&Ctrl::CamBoxData>(), nullptr},
    {"GetAsyncError", Member<&Ctrl::GetAsyncError>(), nullptr},
    {"SetAsyncError", Member<&Ctrl::SetAsyncError>(), nullptr},
    {"SetCommsWriteMultiple", Member<&Ctrl::SetCommsWriteMultiple>(), nullptr},
    {"GetPCBProductionData", Member<&Ctrl::GetPCBProductionData>(), nullptr},
    {"SetPCBProductionData", Member<&Ctrl::SetPCBProductionData>(), nullptr},
    {"GetDriveUnitProductionData", Member<&Ctrl::GetDriveUnitProductionData>(), nullptr},
    {"SetDriveUnitProductionData", Member<&Ctrl::SetDriveUnitProductionData>(), nullptr},
    {"GetDriveUnitProductionDataOld", Member<&Ctrl::GetDriveUnitProductionDataOld>(), nullptr},
    {"GetControllerProdInfo", Member<&Ctrl::GetControllerProdInfo>(), nullptr},
    {"GetCPLDInfo", Member<&Ctrl::GetCPLDInfo>(), nullptr},
    {"GetErrorLogEntry", Member<&Ctrl::GetErrorLogEntry>(), nullptr},
    {"GetCaptureInfo", Member<&Ctrl::GetCaptureInfo>(), nullptr},
    {"GetMACAddress", Member<&Ctrl::GetMACAddress>(), nullptr},
    {"SetMACAddress", Member<&Ctrl::SetMACAddress>(), nullptr},
    {"GetMappedDevice", Member<&Ctrl::GetMappedDevice>(), nullptr},
    {"GetMappedRemoteDevice", Member<&Ctrl::GetMappedRemoteDevice>(), nullptr},
    {"GetBusMuxCycleConfig", Member<&Ctrl::GetBusMuxCycleConfig>(), nullptr},
    {"SetBusMuxCycleConfig", Member<&Ctrl::SetBusMuxCycleConfig>(), nullptr},
    {"GetBusPDOMapConfig", Member<&Ctrl::GetBusPDOMapConfig>(), nullptr},
    {"SetBusPDOMapConfig", Member<&Ctrl::SetBusPDOMapConfig>(), nullptr},
    {"BusPDOMapContent", Member<&Ctrl::GetBusPDOMapContent>(), Member<&Ctrl::SetBusPDOMapContent>()},
    {"APIArgumentValues", Member<&Ctrl::GetAPIArgumentValues>(), nullptr},
    {"CaptureTriggerAbsolute", Member<&Ctrl::GetCaptureTriggerAbsolute>(), nullptr},
    {"Coil", Member<&Ctrl::GetCoil>(), nullptr},
    {"ErrorReadCode", Member<&Ctrl::GetErrorReadCode>(), nullptr},
    {"HoldingRegister", Member<&Ctrl::GetHoldingRegister>(), Member<&Ctrl::SetHoldingRegister>()},
    {"AAABuild", Member<&Ctrl::GetAAABuild>(), nullptr},
    {"GetStaticInfo", Member<&Ctrl::GetStaticInfo>(), nullptr},
    {"VariableData", Member<&Ctrl::GetVariableData>(), Member<&Ctrl::SetVariableData>()},
    {"DoDataFileUpload", Member<&Ctrl::DoDataFileUpload>(), nullptr},
    {"DoDataFileDownload", Member<&Ctrl::DoDataFileDownload>(), nullptr},
    {"DoParameterTableDownload", Member<&Ctrl::DoParameterTableDownload>(), nullptr},
    {"DoParameterTableUpload", Member<&Ctrl::DoParameterTableUpload>(), nullptr},
    {"DoNVRAMUpload", Member<&Ctrl::DoNVRAMUpload>(), nullptr},
    {"DoNVRAMDownload", Member<&Ctrl::DoNVRAMDownload>(), nullptr},
    {"DoVornFileDownload", Member<&Ctrl::DoVornFileDownload>(), nullptr},
    {"DoVornFileUpload", Member<&Ctrl::DoVornFileUpload>(), nullptr},
    {"DoVornRun", Member<&Ctrl::DoVornRun>(), nullptr},
    {"DoSymbolTableUpload", Member<&Ctrl::DoSymbolTableUpload>(), nullptr},
    {"GetCapturedData", Member<&Ctrl::GetCapturedData>(), nullptr},
    {"DoFileSystemUpload", Member<&Ctrl::DoFileSystemUpload>(), nullptr},
    {"DoFileSystemDownload", Member<&Ctrl::DoFileSystemDownload>(), nullptr},
    {"DoAPIDefinitionTableUpload", Member<&Ctrl::DoAPIDefinitionTableUpload>(), nullptr},
    {"GetAPIDefnTableForController", Member<&Ctrl::GetAPIDefnTableForController>(), nullptr},
    {"APIValue", Member<&Ctrl::GetAPIValue>(), Member<&Ctrl::SetAPIValue>()},
    {"DoAPIValueTableDownload", Member<&Ctrl::DoAPIValueTableDownload>(), nullptr},
    {"DoAPIValueTableUpload", Member<&Ctrl::DoAPIValueTableUpload>(), nullptr},
    {"DoAPIValueTableUploadPartial", Member<&Ctrl::DoAPIValueTableUploadPartial>(), nullptr},
    {"PlatformName", Member<&Ctrl::GetPlatformName>(), nullptr},
    {"VornExecuting", Member<&Ctrl::GetVornExecuting>(), nullptr},
    {"ErrorString", Member<&Ctrl::GetErrorString>(), nullptr},
    {"DoFactoryDefaultsParam", Member<&Ctrl::DoFactoryDefaultsParam>(), nullptr},
    {"GetHiperfaceInfo", Member<&Ctrl::GetHiperfaceInfo>(), nullptr},
    {"GetSymbolTableForController", Member<&Ctrl::GetSymbolTableForController>(), nullptr},
    {"OkToLoadMove", Member<&Ctrl::GetOkToLoadMove>(), nullptr},
    {"CommsMultiple", Member<&Ctrl::GetCommsMultiple>(), Member<&Ctrl::SetCommsMultiple>()},
    {"CommsMultipleRemote", Member<&Ctrl::GetCommsMultipleRemote>(), Member<&Ctrl::SetCommsMultipleRemote>()},
    {"SetBusReceiveTelegram", Member<&Ctrl::SetBusReceiveTelegram>(), nullptr},
    {"SetMultipleInterpolatedMoves", Member<&Ctrl::SetMultipleInterpolatedMoves>(), nullptr},
    {"BusBaudsSupported", Member<&Ctrl::GetBusBaudsSupported>(), nullptr},
    {"SerialBaudsSupported", Member<&Ctrl::GetSerialBaudsSupported>(), nullptr},
    {"BootloaderBaudsSupported", Member<&Ctrl::GetBootloaderBaudsSupported>(), nullptr},
    {"BusTelegramDiagnostics", Member<&Ctrl::GetBusTelegramDiagnostics>(), nullptr},
    {"BusTelegramDiagnosticStrings", Member<&Ctrl::GetBusTelegramDiagnosticStrings>(), nullptr},
    {"ErrorBitmapStrings", Member<&Ctrl::GetErrorBitmapStrings>(), nullptr},
    {"ConnectInfo", Member<&Ctrl::GetConnectInfo>(), nullptr},
    {"ParameterNumberSubset", Member<&Ctrl::GetParameterNumberSubset>(), nullptr},
    {"GetBusProcessDataTelegram", Member<&Ctrl::GetBusProcessDataTelegram>(), nullptr},
    {"DoVornCommand", Member<&Ctrl::DoVornCommand>(), nullptr},
    {"DoVornCommandEx", Member<&Ctrl::DoVornCommandEx>(), nullptr},
    {"VornExtendedStatus", Member<&Ctrl::GetVornExtendedStatus>(), nullptr},
    {"GetTriggerPoints", Member<&Ctrl::GetTriggerPoints>(), nullptr},
    {"DoMoveFiducial", Member<&Ctrl::DoMoveFiducial>(), nullptr},
    {"DoPrint", Member<&Ctrl::DoPrint>(), nullptr},
    {"VornLineExecuting", Member<&Ctrl::GetVornLineExecuting>(), nullptr},
    {"BetaBuild", Member<&Ctrl::GetBetaBuild>(), nullptr},
    {"ReleaseBuild", Member<&Ctrl::GetReleaseBuild>(), nullptr},
    {"GetFirmwareInfo", Member<&Ctrl::GetFirmwareInfo>(), nullptr},
    {"ProductSerialNumber", Member<&Ctrl::GetProductSerialNumber>(), nullptr},
    {"GetAbsEncoderLinearInfo", Member<&Ctrl::GetAbsEncoderLinearInfo>(), nullptr},
    {"GetAbsEncoderRotaryInfo", Member<&Ctrl::GetAbsEncoderRotaryInfo>(), nullptr},
    {"GetAbsEncoderLinearMotorInfo", Member<&Ctrl::GetAbsEncoderLinearMotorInfo>(), nullptr},
    {"GetAbsEncoderRotaryMotorInfo", Member<&Ctrl::GetAbsEncoderRotaryMotorInfo>(), nullptr},
    {"GetBusProcessDataList", Member<&Ctrl::GetBusProcessDataList>(), nullptr},
    {"GetCommsMapList", Member<&Ctrl::GetCommsMapList>(), nullptr},
    {"DriveErrorString", Member<&Ctrl::GetDriveErrorString>(), nullptr},
    {"MotorBrake", nullptr, Member<&Ctrl::SetMotorBrake>()},
    {"RealTimeClock", nullptr, Member<&Ctrl::SetRealTimeClock>()},
    {"PLCTaskData", Member<&Ctrl::GetPLCTaskData>(), nullptr},
    {"mmGetPWMBraking", Member<&Ctrl::mmGetPWMBraking>(), nullptr},
    {"mmGetPWMEnable", Member<&Ctrl::mmGetPWMEnable>(), nullptr},
    {"mmGetPWMErrors", Member<&Ctrl::mmGetPWMErrors>(), nullptr},
    {"mmGetPWMErrorTime", Member<&Ctrl::mmGetPWMErrorTime>(), nullptr},
    {"mmGetPWMMode", Member<&Ctrl::mmGetPWMMode>(), nullptr},
    {"mmGetPWMOnTime", Member<&Ctrl::mmGetPWMOnTime>(), nullptr},
    {"mmGetPWMPeriod", Member<&Ctrl::mmGetPWMPeriod>(), nullptr},
    {"mmGetPWMPolarity", Member<&Ctrl::mmGetPWMPolarity>(), nullptr},
    {"GetBusProcessDataInfo", Member<&Ctrl::GetBusProcessDataInfo>(), nullptr},
    {"GetBusCommandTelegram", Member<&Ctrl::GetBusCommandTelegram>(), nullptr},
    {"GetCommsMapInfo", Member<&Ctrl::GetCommsMapInfo>(), nullptr},
    {"GetFileSystemDetails", Member<&Ctrl::GetFileSystemDetails>(), nullptr},
    {"GetFileSystemEntry", Member<&Ctrl::GetFileSystemEntry>(), nullptr},
    {"DoUpdateFirmware", Member<&Ctrl::DoUpdateFirmware>(), nullptr},
    {"DoUpdateFirmwareAtSpeed", Member<&Ctrl::DoUpdateFirmwareAtSpeed>(), nullptr},
    {"DoUpdateAndProgramFirmware", Member<&Ctrl::DoUpdateAndProgramFirmware>(), nullptr},
    {"DoUpdateBootloader", Member<&Ctrl::DoUpdateBootloader>(), nullptr},
    {"DoUpdateFPGA", Member<&Ctrl::DoUpdateFPGA>(), nullptr},
    {"DoUpdateCommsFirmware", Member<&Ctrl::DoUpdateCommsFirmware>(), nullptr},
    {"DoUpdateEPLFirmware", Member<&Ctrl::DoUpdateEPLFirmware>(), nullptr},
    {"DoFileDownload", Member<&Ctrl::DoFileDownload>(), nullptr},
    {"DoFileUpload", Member<&Ctrl::DoFileUpload>(), nullptr},
    {"DoInstallVornSystemFile", Member<&Ctrl::DoInstallVornSystemFile>(), nullptr},
    {"USBDriverVersion", Member<&Ctrl::GetUSBDriverVersion>(), nullptr},
    {"InterfaceID", Member<&Ctrl::GetInterfaceID>(), nullptr},
    {"LogFilename", Member<&Ctrl::GetLogFilename>(), Member<&Ctrl::SetLogFilename>()},
    {"SetCommsWriteMultipleZCP2", Member<&Ctrl::SetCommsWriteMultipleZCP2>(), nullptr},
};

// Builds the complete member list in two passes. The first merges the rows above into the
// controller's member table, and the second puts NotBuiltHandler into each declared half that is
// still empty. A caller can then tell two cases apart: a half that is declared but has no handler
// raises E_NOTIMPL, while a half that the member does not have keeps its null. A new row in
// kControlMembers needs no change here, since a handler that is already set is left alone.
std::vector<com::DispMember> ControlMembers() {
    // This has to come before the loop, because the loop takes a null slot to mean that neither
    // the forwarding handlers nor the control's own rows supplied that half. Filling first would
    // hide the difference between a missing handler and a real one.
    std::vector<com::DispMember> members = api::MakeControllerDispatchMembers(kControlMembers);
    // Every half the type library declares answers: not built yet rather than "cannot be read"
    // or "cannot be written", which belong to the read-only and write-only members.
    const auto rows = api::ControllerMemberRows();
    // Rows and members are paired by position, not by name, so entry i of both must describe the
    // same member. Sorting, inserting or removing entries in the list before this loop would apply
    // one member's access to another. The double bound stops at the shorter list. With 10 rows and
    // 12 members, for example, members 10 and 11 would keep whatever nulls they have.
    for (std::size_t i = 0; i < rows.size() && i < members.size(); ++i) {
        // Taken by reference so that the handlers set below land in the list that is returned.
        // With a copy the loop would have no effect.
        com::DispMember& m = members[i];
        // The access comes from the declared row and not from the handlers present, since a null
        // handler alone cannot show whether the half was declared.
        const api::MemberAccess access = rows[i].access;
        // The first slot is filled for every access except write-only, because it serves method
        // calls as well as property reads. A write-only member without a getter keeps the null, so
        // reading it is still reported as not readable. A read-only property or a method that has
        // no handler gets NotBuiltHandler and raises E_NOTIMPL when it is called.
        if (!m.get && access != api::MemberAccess::kWriteOnly) m.get = &NotBuiltHandler;
        // The write half is filled only for the two kinds of access that allow writing. Take a row
        // with a getter and a null put. If the member is declared kReadWrite, its put becomes
        // NotBuiltHandler and an assignment raises E_NOTIMPL. If it is declared read-only, neither
        // test holds, the put stays null and an assignment is reported as not writable. The test
        // names the writable kinds instead of excluding the read-only one, so that methods do not
        // gain a write half by accident.
        if (!m.put && (access == api::MemberAccess::kReadWrite || access == api::MemberAccess::kWriteOnly))
            m.put = &NotBuiltHandler;
    }
    return members;
}

}  // namespace dispatch_detail

// Returns one table shared by all instances of the control. That works because the handlers
// receive the object as an argument and the table holds nothing that belongs to a single control.
// The reference stays valid until static objects are destroyed at exit, so callers may keep it but
// must not try to free it.
const com::DispatchTable& CVornControllerCtrl::GetDispatchTable() {
    // A function-local static is built on the first call and not at module load. The language
    // guarantees that it is built once even when several threads arrive together, the later ones
    // waiting for the first. If building the list throws, the static counts as not initialized and
    // the next call tries again.
    static const com::DispatchTable table(dispatch_detail::ControlMembers());
    return table;
}

}  // namespace vm::vorn
