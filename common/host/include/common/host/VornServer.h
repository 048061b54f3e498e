/*
 * Fixes the contract between the server and its clients in both its forms: the order of the
 * virtual methods for clients that call through the table, and the numbers for those that go
 * through IDispatch::Invoke. Each member therefore stands twice, as a method and as an enumerator,
 * and the two must change together. Calls that talk to a controller depend on a link chosen
 * earlier by one of the set...Link methods, which the server keeps between calls. Events run the
 * other way: the server calls Invoke on the client's sink with a number from the second
 * enumeration.
 */
#pragma once
// The interface of the host communication server as its clients call it: Iv5VornServer and its
// extension Iv5VornServer2 (dual interfaces; the members follow one another in dispatch-identifier
// order, a property's get before its put), the server class and its event interface.
//
// Every member returns an HRESULT. A host error code e of the server's link comes back as
// 0x80040000 | (e + 512) with an error object holding the code's text.

#include "platform/com/Dispatch.h"

// The server class.
inline constexpr CLSID CLSID_v5VornServer = vm::com::MakeGuid("101E4264-FE2F-463C-9F30-212C6F18E17F");

// The declaration order is the binary layout that clients are compiled against. Reordering,
// inserting or deleting a method, or changing an argument's type, breaks them without any error at
// build time; additions belong in a further derived interface with an IID of its own.
struct Iv5VornServer : IDispatch {
    static constexpr IID kIid = vm::com::MakeGuid("5CC79F23-9B15-4D5F-AFC5-7FE07C3C59FB");
    using InterfaceBase = IDispatch;

    virtual HRESULT updateHardware(SHORT nHardware, SHORT nChannel, LONG nValue) = 0;  // 1
    // Both arguments are SHORT, so a swapped node and card number compiles without complaint. The
    // serial links share the leading node number but follow it with port, speed and an open flag.
    virtual HRESULT setTavrixPCI1Link(SHORT nNodeNumber, SHORT nCardNumber) = 0;  // 2
    // The text comes back through the first argument, ahead of the input. To get nErrorCode from a
    // failed call's HRESULT, take its low 16 bits and subtract 512: a timeout, 1010, travels as
    // 0x800405F2, whose low part 0x5F2 is 1522, and 1522 - 512 is 1010 again.
    virtual HRESULT getErrorString(BSTR* psError, SHORT nErrorCode) = 0;  // 3
    virtual HRESULT setSimvantaLink(SHORT nNodeNumber, SHORT nUnused) = 0;  // 4
    // Get and set are two separate members here, identifiers 5 and 8, and not one property: a
    // late-bound client has to call each by its own number.
    virtual HRESULT getNodeNumber(SHORT* pnNodeNumber) = 0;  // 5
    virtual HRESULT getSerialChar(SHORT* pnChar) = 0;  // 6
    virtual HRESULT setSerialChar(SHORT nChar) = 0;  // 7
    virtual HRESULT setNodeNumber(SHORT nNodeNumber) = 0;  // 8
    // Whatever its name says, this method holds a place in the table. Deleting the line would move
    // each later method up by one, so a client built earlier that calls
    // setSerialCharTimeoutRemoved would land in setSerialStringTimeoutRemoved.
    virtual HRESULT getSerialCharTimeoutRemoved(SHORT* pnChar, LONG lTimeout) = 0;  // 10
    virtual HRESULT setSerialCharTimeoutRemoved(SHORT nChar, LONG lTimeout) = 0;  // 11
    virtual HRESULT setSerialStringTimeoutRemoved(BSTR sString, LONG lTimeout) = 0;  // 12
    virtual HRESULT doDeviceClose() = 0;  // 13
    virtual HRESULT doSerialClearReceiveBuffer() = 0;  // 14
    virtual HRESULT doSerialClearTransmitBuffer() = 0;  // 15
    // VARIANT_TRUE is -1 in 16 bits, not 1, so a caller tests the result against VARIANT_FALSE;
    // comparing it with 1 or with C++ true fails even when the answer is yes.
    virtual HRESULT getDeviceOpen(VARIANT_BOOL* pbOpen) = 0;  // 21
    virtual HRESULT doDeviceOpen() = 0;  // 22
    virtual HRESULT doVornFileUploadRemoved(BSTR sFileName, SHORT nFileType) = 0;  // 23
    // Has no out argument: the HRESULT is the whole answer, so a caller that ignores it learns
    // nothing.
    virtual HRESULT getControllerPresent() = 0;  // 24
    virtual HRESULT getControllerAddressRemoved(SHORT* pnAddress) = 0;  // 25
    virtual HRESULT getDPRFloat(SHORT nAddress, FLOAT* pfValue) = 0;  // 27
    virtual HRESULT getDPRLong(SHORT nAddress, LONG* plValue) = 0;  // 28
    virtual HRESULT getControllerType(SHORT* pnControllerType) = 0;  // 29
    // The word comes back signed: a stored 0xFFFF reads as -1, and a caller that wants 65535 casts
    // to an unsigned 16-bit type first. nAddress is a signed 16-bit number as well.
    virtual HRESULT getDPRWord(SHORT nAddress, SHORT* pnValue) = 0;  // 30
    virtual HRESULT lockDPRRemoved(VARIANT_BOOL bLock) = 0;  // 31
    virtual HRESULT getVornExecutingRemoved(VARIANT_BOOL* pbExecuting) = 0;  // 32
    virtual HRESULT setDPRFloat(SHORT nAddress, FLOAT fValue) = 0;  // 33
    virtual HRESULT setDPRLong(SHORT nAddress, LONG lValue) = 0;  // 34
    virtual HRESULT setDPRWord(SHORT nAddress, SHORT nValue) = 0;  // 35
    virtual HRESULT getSerialHandshakeMode(SHORT* pnMode) = 0;  // 36
    virtual HRESULT setSerialHandshakeMode(SHORT nMode) = 0;  // 37
    // By COM convention the callee allocates a BSTR it hands out and the caller releases it with
    // SysFreeString. A BSTR passed in, as to setLogFilename, stays the caller's to free.
    virtual HRESULT getLogFilename(BSTR* psFilename) = 0;  // 38
    virtual HRESULT setLogFilename(BSTR sFileName) = 0;  // 39
    virtual HRESULT getLogRXEnabled(VARIANT_BOOL* pbEnabled) = 0;  // 40
    virtual HRESULT getLogTXEnabled(VARIANT_BOOL* pbEnabled) = 0;  // 41
    virtual HRESULT setLogRXEnabled(VARIANT_BOOL bEnabled) = 0;  // 42
    virtual HRESULT setLogTXEnabled(VARIANT_BOOL bEnabled) = 0;  // 43
    virtual HRESULT getPortNumber(SHORT* pnPortNumber) = 0;  // 44
    virtual HRESULT getPortSpeed(LONG* plPortSpeed) = 0;  // 45
    virtual HRESULT getCardNumber(SHORT* pnCardNumber) = 0;  // 46
    virtual HRESULT doSerialClearError(LONG* plError) = 0;  // 47
    // This argument list of node, port, speed and open flag is shared by the other serial link
    // methods; setSerialControllerLink and setOfflineDSPControllerLink put further arguments in
    // front of it.
    virtual HRESULT setTavrixBXLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 48
    virtual HRESULT setNullLink() = 0;  // 50
    virtual HRESULT updateFirmwareMemory(VARIANT v, LONG lID) = 0;  // 52
    virtual HRESULT getVornLineExecuting(LONG* plLineExecuting) = 0;  // 53
    // bBroadcast is a LONG here, while the drive parameter methods take a VARIANT_BOOL for it. The
    // two differ in width, so the declared type matters to anyone who builds the arguments by
    // hand.
    virtual HRESULT transmitICMCommand(VARIANT vFrontStruct, VARIANT* pvOut, LONG bBroadcast) = 0;  // 54
    virtual HRESULT doSymbolTableUploadRemoved(LONG lID, VARIANT* pvSymbolTable) = 0;  // 55
    virtual HRESULT downloadDataObjectRemoved(SHORT nType, SHORT nID, VARIANT v, LONG lCallBackId) = 0;  // 56
    virtual HRESULT uploadDataObjectRemoved(SHORT nType, SHORT nID, VARIANT* v) = 0;  // 57
    virtual HRESULT setVornDrive2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 58
    virtual HRESULT uploadCaptureChannelRemoved(SHORT nChannel, LONG lMaxPoints, VARIANT* pvData) = 0;  // 61
    virtual HRESULT getFirmwareVersionRemoved(BSTR* psVersion) = 0;  // 62
    virtual HRESULT getFirmwareVornVMBuildRemoved(SHORT* pnVornVMBuild) = 0;  // 63
    virtual HRESULT doControllerReset() = 0;  // 64
    virtual HRESULT installEventXXXHandler(SHORT nEnumeration, VARIANT_BOOL bInstall) = 0;  // 65
    virtual HRESULT getCommsRemoved(SHORT nNode, VARIANT_BOOL bUseNode, SHORT nAddress, FLOAT* pfValue) = 0;  // 66
    virtual HRESULT setCommsMultipleRemoved(SHORT nNode, VARIANT_BOOL bUseNode, SHORT nAddress, VARIANT fValues) = 0;  // 67
    virtual HRESULT setCommsANSI328ModeRemoved(VARIANT_BOOL bANSI328) = 0;  // 68
    virtual HRESULT getCommsANSI328ModeRemoved(VARIANT_BOOL* pbANSI328) = 0;  // 69
    virtual HRESULT getCallbackCookie(LONG* plCookie) = 0;  // 70
    virtual HRESULT cancelFunction() = 0;  // 71
    virtual HRESULT setTrenvold2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 72
    virtual HRESULT setTrenvoldPlus2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 73
    virtual HRESULT getSupportsVornRemoved(VARIANT_BOOL* pbSupportsVorn) = 0;  // 74
    virtual HRESULT getPlatformNameRemoved(BSTR* psPlatform) = 0;  // 75
    // Takes no lID, unlike updateFirmwareMemory, updateFPGAMemory and updateCommsFirmwareMemory,
    // so the caller has no number of its own to attach to this update.
    virtual HRESULT updateBootloaderMemory(VARIANT vBootloader) = 0;  // 76
    virtual HRESULT setWexanAmpLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 77
    virtual HRESULT setTavrixBX2Link(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 78
    virtual HRESULT doDeleteAppDataObjectsRemoved() = 0;  // 79
    virtual HRESULT setTavrixESLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 80
    virtual HRESULT uploadVariableDataRemoved(LONG nOffset, LONG nSubOffset, SHORT nType, LONG nDataSize, VARIANT* vData) = 0;  // 81
    virtual HRESULT downloadVariableDataOld(LONG nOffset, VARIANT vData) = 0;  // 82
    virtual HRESULT setTavrixSTLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 83
    virtual HRESULT getCommsMultipleRemoved(SHORT nNode, VARIANT_BOOL bUseNode, SHORT nAddress, SHORT nCountValues, VARIANT* pfValues) = 0;  // 84
    virtual HRESULT updateFPGAMemory(VARIANT vFPGA, LONG lID) = 0;  // 85
    virtual HRESULT getSerialBufferUsage(SHORT* pnPercentUsed) = 0;  // 86
    virtual HRESULT setPendrelLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 87
    // The out pointer sits between the address and the two flags, not at the end, so a wrapper
    // cannot assume that the last argument is the result.
    virtual HRESULT getDriveParameter(SHORT nAddress, SHORT* pnValue, VARIANT_BOOL bBroadcast, VARIANT_BOOL bNoResponse) = 0;  // 88
    virtual HRESULT setDriveParameter(SHORT nAddress, SHORT nValue, VARIANT_BOOL bBroadcast, VARIANT_BOOL bNoResponse) = 0;  // 89
    virtual HRESULT getDriveArrayParameter(SHORT nAddress, SHORT nLen, VARIANT* pvData, VARIANT_BOOL bBroadcast, VARIANT_BOOL bNoResponse) = 0;  // 90
    // There is no length argument as in getDriveArrayParameter: the number of values can only come
    // from vData itself.
    virtual HRESULT setDriveArrayParameter(SHORT nAddress, VARIANT vData, VARIANT_BOOL bBroadcast, VARIANT_BOOL bNoResponse) = 0;  // 91
    // One VARIANT stands in place of the start address and length of getDriveArrayParameter, so
    // what to read is described wholly by var.
    virtual HRESULT getDriveRandomArrayParameter(VARIANT var, VARIANT* pvData, VARIANT_BOOL bBroadcast, VARIANT_BOOL bNoResponse) = 0;  // 92
    // CHAR is 8 bits wide and signed on many compilers, where character code 200 arrives as -56.
    // The SHORT of setSerialChar keeps it as 200, so a character moved between the two calls needs
    // a cast through an unsigned 8-bit type.
    virtual HRESULT SimulateTerminalChar(LONG nTerminal, CHAR nChar) = 0;  // 93
    virtual HRESULT getFirmwareBuildNumber(LONG* pnBuild) = 0;  // 94
    virtual HRESULT getPlatform(LONG* pnPlatform) = 0;  // 95
    virtual HRESULT setDSPControllerLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 96
    virtual HRESULT getFirmwareInfoRemoved(VARIANT_BOOL* pbReleaseBuild, SHORT* pnReleaseCandidate, VARIANT_BOOL* pbBetaBuild, SHORT* pnBuildOption, BSTR* pbstrCustomer) = 0;  // 97
    virtual HRESULT getCommsRead(SHORT nAddress, FLOAT* pfValue) = 0;  // 98
    virtual HRESULT setCommsWrite(SHORT nAddress, FLOAT fValue) = 0;  // 99
    virtual HRESULT setCommsWriteMultiple(SHORT nAddress, VARIANT vValues) = 0;  // 100
    virtual HRESULT downloadVariableDataRemoved(LONG nOffset, LONG nStaticSize, VARIANT vData) = 0;  // 101
    // Platform, node and port are three SHORTs in a row, so the compiler does not notice a call
    // copied from setTavrixBXLink whose arguments are merely shifted or swapped.
    virtual HRESULT setSerialControllerLink(SHORT nPlatform, SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 102
    virtual HRESULT updateFirmwareMemorySpeed(VARIANT v, LONG nBaudRate, LONG lID) = 0;  // 103
    // Speed, minimum build and lID are all integers that convert into one another silently.
    // updateFirmwareMemorySpeed has lID where this method has nMinBuild, so changing a call from
    // one to the other means inserting an argument, not just renaming.
    virtual HRESULT updateAndProgramFirmware(VARIANT v, LONG nBaudRate, SHORT nMinBuild, LONG lID) = 0;  // 104
    virtual HRESULT setSolmiraLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 105
    virtual HRESULT setDriveRandomArrayParameter(VARIANT var, VARIANT vData, VARIANT_BOOL bBroadcast, VARIANT_BOOL bNoResponse) = 0;  // 106
    virtual HRESULT getICMChannel(SHORT* pnChannel) = 0;  // 107
    virtual HRESULT setOfflineDSPControllerLink(SHORT nController, LONG nVersion, SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 108
    virtual HRESULT getServerVersion(BSTR* pbstrVersion) = 0;  // 109
    virtual HRESULT setUSBControllerLink(SHORT nNode) = 0;  // 110
    virtual HRESULT updateCommsFirmwareMemory(VARIANT vCommsFirmware, LONG lID) = 0;  // 111
    virtual HRESULT setUSBDeviceLink(BSTR bstrLinkName) = 0;  // 112
    virtual HRESULT getUSBDeviceList(VARIANT* pvList) = 0;  // 113
    // The node comes before the address, whereas getCommsRead starts with the address. Both are
    // SHORT, so only the argument count tells the two forms apart.
    virtual HRESULT getCommsReadZCP2(SHORT nNode, SHORT nAddress, FLOAT* pfValue) = 0;  // 114
    virtual HRESULT setCommsWriteZCP2(SHORT nNode, SHORT nAddress, FLOAT fValue) = 0;  // 115
    virtual HRESULT setCommsWriteMultipleZCP2(SHORT nNode, SHORT nAddress, VARIANT vValues) = 0;  // 116
    virtual HRESULT installUSBDeviceChangedHandler(LONG hWnd, LONG* phNotification) = 0;  // 117
    virtual HRESULT getUSBDriverVersion(BSTR* pbstrVersion) = 0;  // 118
    virtual HRESULT setTavrixPCI2Link(SHORT nNodeNumber, SHORT nCardNumber) = 0;  // 119

protected:
    // Protected and not virtual: a client cannot delete the server through this pointer and has to
    // give up its reference with Release, and the destructor adds no entry to the method table.
    ~Iv5VornServer() = default;
};

// Derives from the first interface alone, so that interface's methods keep their places at the
// front of the table and the new ones follow. A client holding only an Iv5VornServer pointer asks
// for this one with QueryInterface before it calls anything below.
struct Iv5VornServer2 : Iv5VornServer {
    static constexpr IID kIid = vm::com::MakeGuid("36B58BB9-821F-4569-9C25-EADF2A9C637A");
    using InterfaceBase = Iv5VornServer;

    virtual HRESULT setK7SerialLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) = 0;  // 120
    virtual HRESULT setK7USBLink(BSTR bstrLinkName) = 0;  // 121
    // A single VARIANT pointer is the only argument, where transmitICMCommand has one VARIANT for
    // the request and another for the output.
    virtual HRESULT transmitICMModbus(VARIANT* pvPacket) = 0;  // 122
    virtual HRESULT doPushRedirect(LONG nBus, LONG nNode) = 0;  // 123
    virtual HRESULT doPopRedirect() = 0;  // 124
    virtual HRESULT setEthernetControllerLink(BSTR bstrAddress) = 0;  // 125
    // A USB product identifier is an unsigned 16-bit number; in a LONG the values from 0x8000 up
    // stay positive, which a SHORT would not allow.
    virtual HRESULT getUSBDeviceListForProduct(LONG nProductID, VARIANT* pvList) = 0;  // 126
    // The getter and the putter are two entries in the table but one identifier, 127. Through
    // Invoke it is the flag, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT, that decides which of
    // them runs.
    virtual HRESULT get_LogCommsErrors(VARIANT_BOOL* pVal) = 0;  // 127
    virtual HRESULT put_LogCommsErrors(VARIANT_BOOL value) = 0;  // 127
    virtual HRESULT updatePLXEEPROM(VARIANT vPLXEEPROM) = 0;  // 128
    // A property with an index: the address is an argument of both halves. Invoke takes arguments
    // last first, so a put carries the new value in rgvarg[0], named DISPID_PROPERTYPUT, and the
    // address in rgvarg[1].
    virtual HRESULT get_EEPROMData(SHORT nAddress, SHORT* pnData) = 0;  // 129
    virtual HRESULT put_EEPROMData(SHORT nAddress, SHORT value) = 0;  // 129
    // The data is a 32-bit LONG here, against the 16-bit SHORT of EEPROMData, although both are
    // addressed by a SHORT.
    virtual HRESULT get_PLXData(SHORT nAddress, LONG* pnData) = 0;  // 130
    virtual HRESULT put_PLXData(SHORT nAddress, LONG value) = 0;  // 130
    virtual HRESULT setControllerTarget(SHORT nTarget) = 0;  // 131
    virtual HRESULT getExtendedEventData(VARIANT* pvData) = 0;  // 132
    virtual HRESULT getUSBLinkName(BSTR* pvData) = 0;  // 133
    // Whether the axis's motion was stopped because a program that had set it moving went away
    // (with motion of another program's, the caller's among them): VARIANT_TRUE until a request
    // sets the axis moving again.
    virtual HRESULT getMotionStoppedForGoneHost(SHORT nAxis, VARIANT_BOOL* pbStopped) = 0;  // 134

protected:
    ~Iv5VornServer2() = default;
};

// Taken from kIid, so the identifier is written in one place. Being inline, the constant is one
// object across the whole program, even when it is passed by reference from several source files.
inline constexpr IID IID_Iv5VornServer = Iv5VornServer::kIid;
inline constexpr IID IID_Iv5VornServer2 = Iv5VornServer2::kIid;

// The server's event interface: fired through IDispatch::Invoke on every advised sink.
inline constexpr IID DIID_Iv5VornServerEvents = vm::com::MakeGuid("A9C9DD98-BB23-4095-8EE7-7C1DB1DB17D0");

namespace vm::host {

// Dispatch identifiers of the server's members (a property's get and put share one).
enum VornServerDispid : DISPID {
    // The enumerators bear the methods' names and are not scoped by their enumeration. Inside a
    // class that implements the interface the plain name finds the method, so the number has to be
    // written as vm::host::updateHardware.
    updateHardware = 1,
    setTavrixPCI1Link = 2,
    getErrorString = 3,
    setSimvantaLink = 4,
    getNodeNumber = 5,
    getSerialChar = 6,
    setSerialChar = 7,
    setNodeNumber = 8,
    // The numbers have gaps (9, 16 to 20, 26, 49, 51, 59 and 60), so an identifier cannot be
    // worked out from a method's place: doDeviceOpen is the sixteenth method but has identifier
    // 22.
    getSerialCharTimeoutRemoved = 10,
    setSerialCharTimeoutRemoved = 11,
    setSerialStringTimeoutRemoved = 12,
    doDeviceClose = 13,
    doSerialClearReceiveBuffer = 14,
    doSerialClearTransmitBuffer = 15,
    getDeviceOpen = 21,
    doDeviceOpen = 22,
    doVornFileUploadRemoved = 23,
    getControllerPresent = 24,
    getControllerAddressRemoved = 25,
    getDPRFloat = 27,
    getDPRLong = 28,
    getControllerType = 29,
    getDPRWord = 30,
    lockDPRRemoved = 31,
    getVornExecutingRemoved = 32,
    setDPRFloat = 33,
    setDPRLong = 34,
    setDPRWord = 35,
    getSerialHandshakeMode = 36,
    setSerialHandshakeMode = 37,
    getLogFilename = 38,
    setLogFilename = 39,
    getLogRXEnabled = 40,
    getLogTXEnabled = 41,
    setLogRXEnabled = 42,
    setLogTXEnabled = 43,
    getPortNumber = 44,
    getPortSpeed = 45,
    getCardNumber = 46,
    doSerialClearError = 47,
    setTavrixBXLink = 48,
    setNullLink = 50,
    updateFirmwareMemory = 52,
    getVornLineExecuting = 53,
    transmitICMCommand = 54,
    doSymbolTableUploadRemoved = 55,
    downloadDataObjectRemoved = 56,
    uploadDataObjectRemoved = 57,
    setVornDrive2Link = 58,
    uploadCaptureChannelRemoved = 61,
    getFirmwareVersionRemoved = 62,
    getFirmwareVornVMBuildRemoved = 63,
    doControllerReset = 64,
    installEventXXXHandler = 65,
    getCommsRemoved = 66,
    setCommsMultipleRemoved = 67,
    setCommsANSI328ModeRemoved = 68,
    getCommsANSI328ModeRemoved = 69,
    getCallbackCookie = 70,
    cancelFunction = 71,
    setTrenvold2Link = 72,
    setTrenvoldPlus2Link = 73,
    getSupportsVornRemoved = 74,
    getPlatformNameRemoved = 75,
    updateBootloaderMemory = 76,
    setWexanAmpLink = 77,
    setTavrixBX2Link = 78,
    doDeleteAppDataObjectsRemoved = 79,
    setTavrixESLink = 80,
    uploadVariableDataRemoved = 81,
    downloadVariableDataOld = 82,
    setTavrixSTLink = 83,
    getCommsMultipleRemoved = 84,
    updateFPGAMemory = 85,
    getSerialBufferUsage = 86,
    setPendrelLink = 87,
    getDriveParameter = 88,
    setDriveParameter = 89,
    getDriveArrayParameter = 90,
    setDriveArrayParameter = 91,
    getDriveRandomArrayParameter = 92,
    SimulateTerminalChar = 93,
    getFirmwareBuildNumber = 94,
    getPlatform = 95,
    setDSPControllerLink = 96,
    getFirmwareInfoRemoved = 97,
    getCommsRead = 98,
    setCommsWrite = 99,
    setCommsWriteMultiple = 100,
    downloadVariableDataRemoved = 101,
    setSerialControllerLink = 102,
    updateFirmwareMemorySpeed = 103,
    updateAndProgramFirmware = 104,
    setSolmiraLink = 105,
    setDriveRandomArrayParameter = 106,
    getICMChannel = 107,
    setOfflineDSPControllerLink = 108,
    getServerVersion = 109,
    setUSBControllerLink = 110,
    updateCommsFirmwareMemory = 111,
    setUSBDeviceLink = 112,
    getUSBDeviceList = 113,
    getCommsReadZCP2 = 114,
    setCommsWriteZCP2 = 115,
    setCommsWriteMultipleZCP2 = 116,
    installUSBDeviceChangedHandler = 117,
    getUSBDriverVersion = 118,
    setTavrixPCI2Link = 119,
    setK7SerialLink = 120,
    setK7USBLink = 121,
    transmitICMModbus = 122,
    doPushRedirect = 123,
    doPopRedirect = 124,
    setEthernetControllerLink = 125,
    getUSBDeviceListForProduct = 126,
    // One entry serves both get_LogCommsErrors and put_LogCommsErrors and drops their prefixes, as
    // do EEPROMData and PLXData below.
    LogCommsErrors = 127,
    updatePLXEEPROM = 128,
    EEPROMData = 129,
    PLXData = 130,
    setControllerTarget = 131,
    getExtendedEventData = 132,
    getUSBLinkName = 133,
    getMotionStoppedForGoneHost = 134,
};

// Dispatch identifiers of the server's events and their arguments.
enum VornServerEventDispid : DISPID {
    // These numbers start again at 1 and mean something only on the event interface: 1 is
    // updateHardware on the server. A sink finds the arguments in reverse order, lActivatedInputs
    // in rgvarg[0] and nBank in rgvarg[1].
    FastInEventHandler = 1,          // short nBank, long lActivatedInputs
    TimerEventHandler = 2,           // short nTimerEventNumber
    ErrorEventHandler = 3,
    CAN1EventHandler = 4,
    CAN2EventHandler = 5,
    StopSwitchEventHandler = 6,
    InputEventHandler = 7,           // short nBank, long lActivatedInputs
    CommsEventHandler = 8,           // long lCommsEvent
    SerialReceiveEventHandler = 9,
    // The argument is a set of bits, so one event can name several axes and a sink tests each bit.
    // StopEventHandler passes an axis number instead: the value 4 is bit 2 here but axis 4 there.
    AxisIdleEventHandler = 10,       // short nAxisBitPattern
    MoveBufferLowEventHandler = 11,  // short nAxisBitPattern
    DPREventHandler = 12,            // short nCode
    UnknownEventHandler = 13,        // short nCode
    ResetEventHandler = 14,          // short nCode
    KnifeEventHandler = 15,          // short nKnifePending
    percentageCallBack = 16,         // long lID, float fValue
    // With three arguments in reverse order, a sink reads fPercentage from rgvarg[0], nCode from
    // rgvarg[1] and lID from rgvarg[2]. In percentageCallBack, which has two, lID is in rgvarg[1].
    updateFirmwareProgress = 17,     // long lID, short nCode, float fPercentage
    BusEventHandler = 18,            // long nBusMap
    LatchEventHandler = 19,          // short nLatchChannel
    BusMessageEventHandler = 20,     // long nBusMap
    TerminalReceiveEventHandler = 21,
    StopEventHandler = 22,           // short nAxis
};

}  // namespace vm::host
