#pragma once
// The server object: what a client gets when it creates the class v5VornServer. It owns at most
// one link (replaced or removed by the link setters) and, for the drives of the DSP family, the
// drive plug-in loaded for that link. Calls that reach the link are serialised by the object's own
// recursive mutex; the link is only read or written with it held.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "v5VXLServer/server/FirmwarePackage.h"
#include "common/host/VornServer.h"
#include "common/host/ZelvaneMutex.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"
#include "v5VXLServer/links/LinkTypes.h"
#include "v5VXLServer/server/DrivePlugin.h"
#include "v5VXLServer/server/LinkFactory.h"

namespace vm::vxl {

// The server's identifiers.
inline constexpr const char* kServerProgId = "VXLServer5500.VornServer.1";
inline constexpr const char* kServerVersionIndependentProgId = "VXLServer5500.VornServer";

class Cv5VornServer final : public com::ComObject<Cv5VornServer, com::DispatchImpl<Cv5VornServer, Iv5VornServer2>,
                                                  ISupportErrorInfo, com::ConnectionPointContainerImpl> {
public:
    // With the process's link factory, or with another one (tests).
    Cv5VornServer();
    explicit Cv5VornServer(CLinkFactory& factory);
    ~Cv5VornServer() override;

    // Creates an object with one reference and asks it for riid (the class factory's creator).
    static HRESULT Create(REFIID riid, void** ppv);
    static const com::DispatchTable& GetDispatchTable();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    HRESULT updateHardware(SHORT nHardware, SHORT nChannel, LONG nValue) override;
    HRESULT setTavrixPCI1Link(SHORT nNodeNumber, SHORT nCardNumber) override;
    HRESULT getErrorString(BSTR* psError, SHORT nErrorCode) override;
    HRESULT setSimvantaLink(SHORT nNodeNumber, SHORT nUnused) override;
    HRESULT getNodeNumber(SHORT* pnNodeNumber) override;
    HRESULT getSerialChar(SHORT* pnChar) override;
    HRESULT setSerialChar(SHORT nChar) override;
    HRESULT setNodeNumber(SHORT nNodeNumber) override;
    HRESULT getSerialCharTimeoutRemoved(SHORT* pnChar, LONG lTimeout) override;
    HRESULT setSerialCharTimeoutRemoved(SHORT nChar, LONG lTimeout) override;
    HRESULT setSerialStringTimeoutRemoved(BSTR sString, LONG lTimeout) override;
    HRESULT doDeviceClose() override;
    HRESULT doSerialClearReceiveBuffer() override;
    HRESULT doSerialClearTransmitBuffer() override;
    HRESULT getDeviceOpen(VARIANT_BOOL* pbOpen) override;
    HRESULT doDeviceOpen() override;
    HRESULT doVornFileUploadRemoved(BSTR sFileName, SHORT nFileType) override;
    HRESULT getControllerPresent() override;
    HRESULT getControllerAddressRemoved(SHORT* pnAddress) override;
    HRESULT getDPRFloat(SHORT nAddress, FLOAT* pfValue) override;
    HRESULT getDPRLong(SHORT nAddress, LONG* plValue) override;
    HRESULT getControllerType(SHORT* pnControllerType) override;
    HRESULT getDPRWord(SHORT nAddress, SHORT* pnValue) override;
    HRESULT lockDPRRemoved(VARIANT_BOOL bLock) override;
    HRESULT getVornExecutingRemoved(VARIANT_BOOL* pbExecuting) override;
    HRESULT setDPRFloat(SHORT nAddress, FLOAT fValue) override;
    HRESULT setDPRLong(SHORT nAddress, LONG lValue) override;
    HRESULT setDPRWord(SHORT nAddress, SHORT nValue) override;
    HRESULT getSerialHandshakeMode(SHORT* pnMode) override;
    HRESULT setSerialHandshakeMode(SHORT nMode) override;
    HRESULT getLogFilename(BSTR* psFilename) override;
    HRESULT setLogFilename(BSTR sFileName) override;
    HRESULT getLogRXEnabled(VARIANT_BOOL* pbEnabled) override;
    HRESULT getLogTXEnabled(VARIANT_BOOL* pbEnabled) override;
    HRESULT setLogRXEnabled(VARIANT_BOOL bEnabled) override;
    HRESULT setLogTXEnabled(VARIANT_BOOL bEnabled) override;
    HRESULT getPortNumber(SHORT* pnPortNumber) override;
    HRESULT getPortSpeed(LONG* plPortSpeed) override;
    HRESULT getCardNumber(SHORT* pnCardNumber) override;
    HRESULT doSerialClearError(LONG* plError) override;
    HRESULT setTavrixBXLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT setNullLink() override;
    HRESULT updateFirmwareMemory(VARIANT v, LONG lID) override;
    HRESULT getVornLineExecuting(LONG* plLineExecuting) override;
    HRESULT transmitICMCommand(VARIANT vFrontStruct, VARIANT* pvOut, LONG bBroadcast) override;
    HRESULT doSymbolTableUploadRemoved(LONG lID, VARIANT* pvSymbolTable) override;
    HRESULT downloadDataObjectRemoved(SHORT nType, SHORT nID, VARIANT v, LONG lCallBackId) override;
    HRESULT uploadDataObjectRemoved(SHORT nType, SHORT nID, VARIANT* v) override;
    HRESULT setVornDrive2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT uploadCaptureChannelRemoved(SHORT nChannel, LONG lMaxPoints, VARIANT* pvData) override;
    HRESULT getFirmwareVersionRemoved(BSTR* psVersion) override;
    HRESULT getFirmwareVornVMBuildRemoved(SHORT* pnVornVMBuild) override;
    HRESULT doControllerReset() override;
    HRESULT installEventXXXHandler(SHORT nEnumeration, VARIANT_BOOL bInstall) override;
    HRESULT getCommsRemoved(SHORT nNode, VARIANT_BOOL bUseNode, SHORT nAddress, FLOAT* pfValue) override;
    HRESULT setCommsMultipleRemoved(SHORT nNode, VARIANT_BOOL bUseNode, SHORT nAddress, VARIANT fValues) override;
    HRESULT setCommsANSI328ModeRemoved(VARIANT_BOOL bANSI328) override;
    HRESULT getCommsANSI328ModeRemoved(VARIANT_BOOL* pbANSI328) override;
    HRESULT getCallbackCookie(LONG* plCookie) override;
    HRESULT cancelFunction() override;
    HRESULT setTrenvold2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT setTrenvoldPlus2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT getSupportsVornRemoved(VARIANT_BOOL* pbSupportsVorn) override;
    HRESULT getPlatformNameRemoved(BSTR* psPlatform) override;
    HRESULT updateBootloaderMemory(VARIANT vBootloader) override;
    HRESULT setWexanAmpLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT setTavrixBX2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT doDeleteAppDataObjectsRemoved() override;
    HRESULT setTavrixESLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT uploadVariableDataRemoved(LONG nOffset, LONG nSubOffset, SHORT nType, LONG nDataSize,
                                      VARIANT* vData) override;
    HRESULT downloadVariableDataOld(LONG nOffset, VARIANT vData) override;
    HRESULT setTavrixSTLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT getCommsMultipleRemoved(SHORT nNode, VARIANT_BOOL bUseNode, SHORT nAddress, SHORT nCountValues,
                                    VARIANT* pfValues) override;
    HRESULT updateFPGAMemory(VARIANT vFPGA, LONG lID) override;
    HRESULT getSerialBufferUsage(SHORT* pnPercentUsed) override;
    HRESULT setPendrelLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT getDriveParameter(SHORT nAddress, SHORT* pnValue, VARIANT_BOOL bBroadcast,
                              VARIANT_BOOL bNoResponse) override;
    HRESULT setDriveParameter(SHORT nAddress, SHORT nValue, VARIANT_BOOL bBroadcast, VARIANT_BOOL bNoResponse) override;
    HRESULT getDriveArrayParameter(SHORT nAddress, SHORT nLen, VARIANT* pvData, VARIANT_BOOL bBroadcast,
                                   VARIANT_BOOL bNoResponse) override;
    HRESULT setDriveArrayParameter(SHORT nAddress, VARIANT vData, VARIANT_BOOL bBroadcast,
                                   VARIANT_BOOL bNoResponse) override;
    HRESULT getDriveRandomArrayParameter(VARIANT var, VARIANT* pvData, VARIANT_BOOL bBroadcast,
                                         VARIANT_BOOL bNoResponse) override;
    HRESULT SimulateTerminalChar(LONG nTerminal, CHAR nChar) override;
    HRESULT getFirmwareBuildNumber(LONG* pnBuild) override;
    HRESULT getPlatform(LONG* pnPlatform) override;
    HRESULT setDSPControllerLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT getFirmwareInfoRemoved(VARIANT_BOOL* pbReleaseBuild, SHORT* pnReleaseCandidate, VARIANT_BOOL* pbBetaBuild,
                                   SHORT* pnBuildOption, BSTR* pbstrCustomer) override;
    HRESULT getCommsRead(SHORT nAddress, FLOAT* pfValue) override;
    HRESULT setCommsWrite(SHORT nAddress, FLOAT fValue) override;
    HRESULT setCommsWriteMultiple(SHORT nAddress, VARIANT vValues) override;
    HRESULT downloadVariableDataRemoved(LONG nOffset, LONG nStaticSize, VARIANT vData) override;
    HRESULT setSerialControllerLink(SHORT nPlatform, SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate,
                                    VARIANT_BOOL bOpenPort) override;
    HRESULT updateFirmwareMemorySpeed(VARIANT v, LONG nBaudRate, LONG lID) override;
    HRESULT updateAndProgramFirmware(VARIANT v, LONG nBaudRate, SHORT nMinBuild, LONG lID) override;
    HRESULT setSolmiraLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT setDriveRandomArrayParameter(VARIANT var, VARIANT vData, VARIANT_BOOL bBroadcast,
                                         VARIANT_BOOL bNoResponse) override;
    HRESULT getICMChannel(SHORT* pnChannel) override;
    HRESULT setOfflineDSPControllerLink(SHORT nController, LONG nVersion, SHORT nNodeNumber, SHORT nCommPort,
                                        LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT getServerVersion(BSTR* pbstrVersion) override;
    HRESULT setUSBControllerLink(SHORT nNode) override;
    HRESULT updateCommsFirmwareMemory(VARIANT vCommsFirmware, LONG lID) override;
    HRESULT setUSBDeviceLink(BSTR bstrLinkName) override;
    HRESULT getUSBDeviceList(VARIANT* pvList) override;
    HRESULT getCommsReadZCP2(SHORT nNode, SHORT nAddress, FLOAT* pfValue) override;
    HRESULT setCommsWriteZCP2(SHORT nNode, SHORT nAddress, FLOAT fValue) override;
    HRESULT setCommsWriteMultipleZCP2(SHORT nNode, SHORT nAddress, VARIANT vValues) override;
    HRESULT installUSBDeviceChangedHandler(LONG hWnd, LONG* phNotification) override;
    HRESULT getUSBDriverVersion(BSTR* pbstrVersion) override;
    HRESULT setTavrixPCI2Link(SHORT nNodeNumber, SHORT nCardNumber) override;
    HRESULT setK7SerialLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) override;
    HRESULT setK7USBLink(BSTR bstrLinkName) override;
    HRESULT transmitICMModbus(VARIANT* pvPacket) override;
    HRESULT doPushRedirect(LONG nBus, LONG nNode) override;
    HRESULT doPopRedirect() override;
    HRESULT setEthernetControllerLink(BSTR bstrAddress) override;
    HRESULT getUSBDeviceListForProduct(LONG nProductID, VARIANT* pvList) override;
    HRESULT get_LogCommsErrors(VARIANT_BOOL* pVal) override;
    HRESULT put_LogCommsErrors(VARIANT_BOOL value) override;
    HRESULT updatePLXEEPROM(VARIANT vPLXEEPROM) override;
    HRESULT get_EEPROMData(SHORT nAddress, SHORT* pnData) override;
    HRESULT put_EEPROMData(SHORT nAddress, SHORT value) override;
    HRESULT get_PLXData(SHORT nAddress, LONG* pnData) override;
    HRESULT put_PLXData(SHORT nAddress, LONG value) override;
    HRESULT setControllerTarget(SHORT nTarget) override;
    HRESULT getExtendedEventData(VARIANT* pvData) override;
    HRESULT getUSBLinkName(BSTR* pvData) override;
    HRESULT getMotionStoppedForGoneHost(SHORT nAxis, VARIANT_BOOL* pbStopped) override;

    // A host error code as the member's result: 0 gives S_OK; any other code the HRESULT
    // 0x80040000 | (code + 512), with an error object holding the code's text set for the thread.
    static HRESULT HostError(int16_t code);

    // The event connection point (the server events).
    com::ConnectionPoint& Events() { return m_events; }
    // The current link and plug-in; for tests and for links that call back into their server.
    CServerAbstract* CurrentLink();
    bool HasDrivePlugin();
    // Takes the lines about refused or failed firmware package libraries (default: standard error).
    void SetReport(PackageReport report) { m_report = std::move(report); }

private:
    // Installs the link (null: none) as the current one; the old link is deleted outside the mutex.
    void replaceLink(std::unique_ptr<CServerAbstract> link);
    // Installs what a factory built, or answers its error with the current link kept.
    HRESULT installBuilt(CLinkFactory::Result built);
    HRESULT setSerialFamilyLink(int16_t platform, SHORT node, SHORT port, LONG baud, VARIANT_BOOL open);
    HRESULT setDSPProductLink(int16_t platform, SHORT node, SHORT port, LONG baud, VARIANT_BOOL open);
    // Loads the plug-in registered for the key name and build; 1159 (as a host error) on failure.
    HRESULT LoadDrivePlugin(const char* keyName, int32_t build);
    void releaseDrivePlugin();
    com::ComPtr<IDrivePlugin> drivePlugin();
    // Runs fn(link) under the mutex (when locked) and answers its code as the member's result;
    // 1127 without a link.
    template <class Fn>
    HRESULT forward(bool locked, Fn&& fn);

    // What a download's progress callback gets back from the link: the identifier its progress
    // events carry and the object that fires them.
    struct ProgressContext {
        LONG id;
        Cv5VornServer* server;
    };
    static uint8_t ReportProgress(void* context, int16_t stage, float percent);
    // Writes the image to a temporary file and runs call(link, file, context) under the mutex.
    template <class Call>
    HRESULT downloadImage(const VARIANT& image, LONG id, const Call& call);
    // After a package library's image went to a DSP host link: the drive plug-in of its platform
    // and the controller's new build, attached to this server. Failures change nothing.
    void attachPackagePlugin(const std::string& platform);
    // This object leaves the controller of its link (still open): when it was its client's last
    // object there, what the client set moving whose motion may still run is stopped through the
    // link, which the stop may take (ClientMotion.h: `link` is then left empty).
    void leaveController(std::unique_ptr<CServerAbstract>& link);

    CLinkFactory& m_factory;
    host::CZelvaneMutex m_ServerMutex;
    std::atomic<LONG> m_lCallbackCounter{0};
    std::atomic<bool> m_bCancel{false};
    CServerAbstract* m_pLink = nullptr;  // owned; read and written with m_ServerMutex held
    // The client of the link's setter and the controller the link reaches (ClientMotion.h), with
    // m_ServerMutex held; the key is empty without a link.
    uint64_t m_motionOwner = 0;
    std::string m_motionKey;
    std::mutex m_pluginLock;             // guards the plug-in pointer between concurrent setters
    com::ComPtr<IDrivePlugin> m_pDrivePlugin;
    com::ConnectionPoint m_events;
    PackageReport m_report;
};

}  // namespace vm::vxl
