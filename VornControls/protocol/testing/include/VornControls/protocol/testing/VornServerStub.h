#pragma once
#include <set>
#include <string>

#include "common/host/VornServer.h"
#include "platform/com/Unknown.h"

namespace vm::vorn::testing {

// A server object for tests: every member answers E_NOTIMPL until a test double overrides it.
// GetIDsOfNames knows the names in m_names (case ignored), so a test can play an older server
// by removing some.
class VornServerStub : public vm::com::ComObject<VornServerStub, Iv5VornServer2> {
public:
    VornServerStub();

    std::set<std::string> m_names;

    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT updateHardware(SHORT /*nHardware*/, SHORT /*nChannel*/, LONG /*nValue*/) override { return E_NOTIMPL; }
    HRESULT setTavrixPCI1Link(SHORT /*nNodeNumber*/, SHORT /*nCardNumber*/) override { return E_NOTIMPL; }
    HRESULT getErrorString(BSTR* /*psError*/, SHORT /*nErrorCode*/) override { return E_NOTIMPL; }
    HRESULT setSimvantaLink(SHORT /*nNodeNumber*/, SHORT /*nUnused*/) override { return E_NOTIMPL; }
    HRESULT getNodeNumber(SHORT* /*pnNodeNumber*/) override { return E_NOTIMPL; }
    HRESULT getSerialChar(SHORT* /*pnChar*/) override { return E_NOTIMPL; }
    HRESULT setSerialChar(SHORT /*nChar*/) override { return E_NOTIMPL; }
    HRESULT setNodeNumber(SHORT /*nNodeNumber*/) override { return E_NOTIMPL; }
    HRESULT getSerialCharTimeoutRemoved(SHORT* /*pnChar*/, LONG /*lTimeout*/) override { return E_NOTIMPL; }
    HRESULT setSerialCharTimeoutRemoved(SHORT /*nChar*/, LONG /*lTimeout*/) override { return E_NOTIMPL; }
    HRESULT setSerialStringTimeoutRemoved(BSTR /*sString*/, LONG /*lTimeout*/) override { return E_NOTIMPL; }
    HRESULT doDeviceClose() override { return E_NOTIMPL; }
    HRESULT doSerialClearReceiveBuffer() override { return E_NOTIMPL; }
    HRESULT doSerialClearTransmitBuffer() override { return E_NOTIMPL; }
    HRESULT getDeviceOpen(VARIANT_BOOL* /*pbOpen*/) override { return E_NOTIMPL; }
    HRESULT doDeviceOpen() override { return E_NOTIMPL; }
    HRESULT doVornFileUploadRemoved(BSTR /*sFileName*/, SHORT /*nFileType*/) override { return E_NOTIMPL; }
    HRESULT getControllerPresent() override { return E_NOTIMPL; }
    HRESULT getControllerAddressRemoved(SHORT* /*pnAddress*/) override { return E_NOTIMPL; }
    HRESULT getDPRFloat(SHORT /*nAddress*/, FLOAT* /*pfValue*/) override { return E_NOTIMPL; }
    HRESULT getDPRLong(SHORT /*nAddress*/, LONG* /*plValue*/) override { return E_NOTIMPL; }
    HRESULT getControllerType(SHORT* /*pnControllerType*/) override { return E_NOTIMPL; }
    HRESULT getDPRWord(SHORT /*nAddress*/, SHORT* /*pnValue*/) override { return E_NOTIMPL; }
    HRESULT lockDPRRemoved(VARIANT_BOOL /*bLock*/) override { return E_NOTIMPL; }
    HRESULT getVornExecutingRemoved(VARIANT_BOOL* /*pbExecuting*/) override { return E_NOTIMPL; }
    HRESULT setDPRFloat(SHORT /*nAddress*/, FLOAT /*fValue*/) override { return E_NOTIMPL; }
    HRESULT setDPRLong(SHORT /*nAddress*/, LONG /*lValue*/) override { return E_NOTIMPL; }
    HRESULT setDPRWord(SHORT /*nAddress*/, SHORT /*nValue*/) override { return E_NOTIMPL; }
    HRESULT getSerialHandshakeMode(SHORT* /*pnMode*/) override { return E_NOTIMPL; }
    HRESULT setSerialHandshakeMode(SHORT /*nMode*/) override { return E_NOTIMPL; }
    HRESULT getLogFilename(BSTR* /*psFilename*/) override { return E_NOTIMPL; }
    HRESULT setLogFilename(BSTR /*sFileName*/) override { return E_NOTIMPL; }
    HRESULT getLogRXEnabled(VARIANT_BOOL* /*pbEnabled*/) override { return E_NOTIMPL; }
    HRESULT getLogTXEnabled(VARIANT_BOOL* /*pbEnabled*/) override { return E_NOTIMPL; }
    HRESULT setLogRXEnabled(VARIANT_BOOL /*bEnabled*/) override { return E_NOTIMPL; }
    HRESULT setLogTXEnabled(VARIANT_BOOL /*bEnabled*/) override { return E_NOTIMPL; }
    HRESULT getPortNumber(SHORT* /*pnPortNumber*/) override { return E_NOTIMPL; }
    HRESULT getPortSpeed(LONG* /*plPortSpeed*/) override { return E_NOTIMPL; }
    HRESULT getCardNumber(SHORT* /*pnCardNumber*/) override { return E_NOTIMPL; }
    HRESULT doSerialClearError(LONG* /*plError*/) override { return E_NOTIMPL; }
    HRESULT setTavrixBXLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT setNullLink() override { return E_NOTIMPL; }
    HRESULT updateFirmwareMemory(VARIANT /*v*/, LONG /*lID*/) override { return E_NOTIMPL; }
    HRESULT getVornLineExecuting(LONG* /*plLineExecuting*/) override { return E_NOTIMPL; }
    HRESULT transmitICMCommand(VARIANT /*vFrontStruct*/, VARIANT* /*pvOut*/, LONG /*bBroadcast*/) override { return E_NOTIMPL; }
    HRESULT doSymbolTableUploadRemoved(LONG /*lID*/, VARIANT* /*pvSymbolTable*/) override { return E_NOTIMPL; }
    HRESULT downloadDataObjectRemoved(SHORT /*nType*/, SHORT /*nID*/, VARIANT /*v*/, LONG /*lCallBackId*/) override { return E_NOTIMPL; }
    HRESULT uploadDataObjectRemoved(SHORT /*nType*/, SHORT /*nID*/, VARIANT* /*v*/) override { return E_NOTIMPL; }
    HRESULT setVornDrive2Link(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT uploadCaptureChannelRemoved(SHORT /*nChannel*/, LONG /*lMaxPoints*/, VARIANT* /*pvData*/) override { return E_NOTIMPL; }
    HRESULT getFirmwareVersionRemoved(BSTR* /*psVersion*/) override { return E_NOTIMPL; }
    HRESULT getFirmwareVornVMBuildRemoved(SHORT* /*pnVornVMBuild*/) override { return E_NOTIMPL; }
    HRESULT doControllerReset() override { return E_NOTIMPL; }
    HRESULT installEventXXXHandler(SHORT /*nEnumeration*/, VARIANT_BOOL /*bInstall*/) override { return E_NOTIMPL; }
    HRESULT getCommsRemoved(SHORT /*nNode*/, VARIANT_BOOL /*bUseNode*/, SHORT /*nAddress*/, FLOAT* /*pfValue*/) override { return E_NOTIMPL; }
    HRESULT setCommsMultipleRemoved(SHORT /*nNode*/, VARIANT_BOOL /*bUseNode*/, SHORT /*nAddress*/, VARIANT /*fValues*/) override { return E_NOTIMPL; }
    HRESULT setCommsANSI328ModeRemoved(VARIANT_BOOL /*bANSI328*/) override { return E_NOTIMPL; }
    HRESULT getCommsANSI328ModeRemoved(VARIANT_BOOL* /*pbANSI328*/) override { return E_NOTIMPL; }
    HRESULT getCallbackCookie(LONG* /*plCookie*/) override { return E_NOTIMPL; }
    HRESULT cancelFunction() override { return E_NOTIMPL; }
    HRESULT setTrenvold2Link(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT setTrenvoldPlus2Link(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT getSupportsVornRemoved(VARIANT_BOOL* /*pbSupportsVorn*/) override { return E_NOTIMPL; }
    HRESULT getPlatformNameRemoved(BSTR* /*psPlatform*/) override { return E_NOTIMPL; }
    HRESULT updateBootloaderMemory(VARIANT /*vBootloader*/) override { return E_NOTIMPL; }
    HRESULT setWexanAmpLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT setTavrixBX2Link(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT doDeleteAppDataObjectsRemoved() override { return E_NOTIMPL; }
    HRESULT setTavrixESLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT uploadVariableDataRemoved(LONG /*nOffset*/, LONG /*nSubOffset*/, SHORT /*nType*/, LONG /*nDataSize*/, VARIANT* /*vData*/) override { return E_NOTIMPL; }
    HRESULT downloadVariableDataOld(LONG /*nOffset*/, VARIANT /*vData*/) override { return E_NOTIMPL; }
    HRESULT setTavrixSTLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT getCommsMultipleRemoved(SHORT /*nNode*/, VARIANT_BOOL /*bUseNode*/, SHORT /*nAddress*/, SHORT /*nCountValues*/, VARIANT* /*pfValues*/) override { return E_NOTIMPL; }
    HRESULT updateFPGAMemory(VARIANT /*vFPGA*/, LONG /*lID*/) override { return E_NOTIMPL; }
    HRESULT getSerialBufferUsage(SHORT* /*pnPercentUsed*/) override { return E_NOTIMPL; }
    HRESULT setPendrelLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT getDriveParameter(SHORT /*nAddress*/, SHORT* /*pnValue*/, VARIANT_BOOL /*bBroadcast*/, VARIANT_BOOL /*bNoResponse*/) override { return E_NOTIMPL; }
    HRESULT setDriveParameter(SHORT /*nAddress*/, SHORT /*nValue*/, VARIANT_BOOL /*bBroadcast*/, VARIANT_BOOL /*bNoResponse*/) override { return E_NOTIMPL; }
    HRESULT getDriveArrayParameter(SHORT /*nAddress*/, SHORT /*nLen*/, VARIANT* /*pvData*/, VARIANT_BOOL /*bBroadcast*/, VARIANT_BOOL /*bNoResponse*/) override { return E_NOTIMPL; }
    HRESULT setDriveArrayParameter(SHORT /*nAddress*/, VARIANT /*vData*/, VARIANT_BOOL /*bBroadcast*/, VARIANT_BOOL /*bNoResponse*/) override { return E_NOTIMPL; }
    HRESULT getDriveRandomArrayParameter(VARIANT /*var*/, VARIANT* /*pvData*/, VARIANT_BOOL /*bBroadcast*/, VARIANT_BOOL /*bNoResponse*/) override { return E_NOTIMPL; }
    HRESULT SimulateTerminalChar(LONG /*nTerminal*/, CHAR /*nChar*/) override { return E_NOTIMPL; }
    HRESULT getFirmwareBuildNumber(LONG* /*pnBuild*/) override { return E_NOTIMPL; }
    HRESULT getPlatform(LONG* /*pnPlatform*/) override { return E_NOTIMPL; }
    HRESULT setDSPControllerLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT getFirmwareInfoRemoved(VARIANT_BOOL* /*pbReleaseBuild*/, SHORT* /*pnReleaseCandidate*/, VARIANT_BOOL* /*pbBetaBuild*/, SHORT* /*pnBuildOption*/, BSTR* /*pbstrCustomer*/) override { return E_NOTIMPL; }
    HRESULT getCommsRead(SHORT /*nAddress*/, FLOAT* /*pfValue*/) override { return E_NOTIMPL; }
    HRESULT setCommsWrite(SHORT /*nAddress*/, FLOAT /*fValue*/) override { return E_NOTIMPL; }
    HRESULT setCommsWriteMultiple(SHORT /*nAddress*/, VARIANT /*vValues*/) override { return E_NOTIMPL; }
    HRESULT downloadVariableDataRemoved(LONG /*nOffset*/, LONG /*nStaticSize*/, VARIANT /*vData*/) override { return E_NOTIMPL; }
    HRESULT setSerialControllerLink(SHORT /*nPlatform*/, SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT updateFirmwareMemorySpeed(VARIANT /*v*/, LONG /*nBaudRate*/, LONG /*lID*/) override { return E_NOTIMPL; }
    HRESULT updateAndProgramFirmware(VARIANT /*v*/, LONG /*nBaudRate*/, SHORT /*nMinBuild*/, LONG /*lID*/) override { return E_NOTIMPL; }
    HRESULT setSolmiraLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT setDriveRandomArrayParameter(VARIANT /*var*/, VARIANT /*vData*/, VARIANT_BOOL /*bBroadcast*/, VARIANT_BOOL /*bNoResponse*/) override { return E_NOTIMPL; }
    HRESULT getICMChannel(SHORT* /*pnChannel*/) override { return E_NOTIMPL; }
    HRESULT setOfflineDSPControllerLink(SHORT /*nController*/, LONG /*nVersion*/, SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT getServerVersion(BSTR* /*pbstrVersion*/) override { return E_NOTIMPL; }
    HRESULT setUSBControllerLink(SHORT /*nNode*/) override { return E_NOTIMPL; }
    HRESULT updateCommsFirmwareMemory(VARIANT /*vCommsFirmware*/, LONG /*lID*/) override { return E_NOTIMPL; }
    HRESULT setUSBDeviceLink(BSTR /*bstrLinkName*/) override { return E_NOTIMPL; }
    HRESULT getUSBDeviceList(VARIANT* /*pvList*/) override { return E_NOTIMPL; }
    HRESULT getCommsReadZCP2(SHORT /*nNode*/, SHORT /*nAddress*/, FLOAT* /*pfValue*/) override { return E_NOTIMPL; }
    HRESULT setCommsWriteZCP2(SHORT /*nNode*/, SHORT /*nAddress*/, FLOAT /*fValue*/) override { return E_NOTIMPL; }
    HRESULT setCommsWriteMultipleZCP2(SHORT /*nNode*/, SHORT /*nAddress*/, VARIANT /*vValues*/) override { return E_NOTIMPL; }
    HRESULT installUSBDeviceChangedHandler(LONG /*hWnd*/, LONG* /*phNotification*/) override { return E_NOTIMPL; }
    HRESULT getUSBDriverVersion(BSTR* /*pbstrVersion*/) override { return E_NOTIMPL; }
    HRESULT setTavrixPCI2Link(SHORT /*nNodeNumber*/, SHORT /*nCardNumber*/) override { return E_NOTIMPL; }
    HRESULT setK7SerialLink(SHORT /*nNodeNumber*/, SHORT /*nCommPort*/, LONG /*lBaudRate*/, VARIANT_BOOL /*bOpenPort*/) override { return E_NOTIMPL; }
    HRESULT setK7USBLink(BSTR /*bstrLinkName*/) override { return E_NOTIMPL; }
    HRESULT transmitICMModbus(VARIANT* /*pvPacket*/) override { return E_NOTIMPL; }
    HRESULT doPushRedirect(LONG /*nBus*/, LONG /*nNode*/) override { return E_NOTIMPL; }
    HRESULT doPopRedirect() override { return E_NOTIMPL; }
    HRESULT setEthernetControllerLink(BSTR /*bstrAddress*/) override { return E_NOTIMPL; }
    HRESULT getUSBDeviceListForProduct(LONG /*nProductID*/, VARIANT* /*pvList*/) override { return E_NOTIMPL; }
    HRESULT get_LogCommsErrors(VARIANT_BOOL* /*pVal*/) override { return E_NOTIMPL; }
    HRESULT put_LogCommsErrors(VARIANT_BOOL /*value*/) override { return E_NOTIMPL; }
    HRESULT updatePLXEEPROM(VARIANT /*vPLXEEPROM*/) override { return E_NOTIMPL; }
    HRESULT get_EEPROMData(SHORT /*nAddress*/, SHORT* /*pnData*/) override { return E_NOTIMPL; }
    HRESULT put_EEPROMData(SHORT /*nAddress*/, SHORT /*value*/) override { return E_NOTIMPL; }
    HRESULT get_PLXData(SHORT /*nAddress*/, LONG* /*pnData*/) override { return E_NOTIMPL; }
    HRESULT put_PLXData(SHORT /*nAddress*/, LONG /*value*/) override { return E_NOTIMPL; }
    HRESULT setControllerTarget(SHORT /*nTarget*/) override { return E_NOTIMPL; }
    HRESULT getExtendedEventData(VARIANT* /*pvData*/) override { return E_NOTIMPL; }
    HRESULT getUSBLinkName(BSTR* /*pvData*/) override { return E_NOTIMPL; }
    HRESULT getMotionStoppedForGoneHost(SHORT /*nAxis*/, VARIANT_BOOL* /*pbStopped*/) override { return E_NOTIMPL; }
};

}  // namespace vm::vorn::testing
