#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "VornControls/api/ControllerLinks.h"
#include "VornControls/control/VornControllerIds.h"
#include "common/host/ControllerReadAhead.h"
#include "common/host/VornServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/OleContainer.h"
#include "platform/com/PersistProperties.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

class CServerICM;
class CICMRouter;
class CAPIDefinition;
class FamilyIndexSet;
class CProgressThread;
class CProgressScope;
class CSinkForServerEvents;

// The controller control: the object through which programs drive a motion controller. It holds
// the connection to the host communication server, the sequencer of the current link and the sink
// for the server's events, answers its 1,146 dispatch members through the controller's member
// table, and fires the server's events as its own (_DVornControllerEvents). Apartment-threaded:
// every member, the busy-retry callback and the relayed events run on the creating thread.
class CVornControllerCtrl
    : public com::ComObject<CVornControllerCtrl, com::DispatchImpl<CVornControllerCtrl, _DVornControllerCtrl>,
                            com::ConnectionPointContainerImpl, com::PersistPropertyStreamImpl<CVornControllerCtrl>,
                            IOleObject, IControllerReadAhead> {
public:
    // Creates the server object; the default creates class v5VornServer in any context (in
    // process, local server) and asks for Iv5VornServer2.
    using ServerFactory = std::function<HRESULT(Iv5VornServer2** server)>;
    // Shows the module's about box.
    using AboutBoxPresenter = std::function<void()>;

    CVornControllerCtrl();
    ~CVornControllerCtrl() override;

    static const com::DispatchTable& GetDispatchTable();

    // ---- The object's operations (the link members call them) ----
    // (Re)connects to the server: creation, advise of the event sink, the callback cookie. A failed
    // creation is returned and leaves the control disconnected.
    HRESULT ConnectServer();
    // Drops the server connection (the server's null link first, its failures swallowed). The
    // sequencer stays: a router over the server keeps its own reference.
    void DisconnectServer();
    // Installs a front sequencer over the router, or over a new router to the server when none is
    // given. connect TRUE connects first (a failure deletes the router and keeps the current link);
    // FALSE disconnects.
    HRESULT MakeFrontLink(std::unique_ptr<CICMRouter> router, BOOL connect);
    // Installs a K7 sequencer of the link kind (1 serial, 7 USB) over a new router to the server,
    // connecting first when not connected (a failure keeps the current link).
    HRESULT MakeK7Link(int32_t linkKind);
    void GetCallbackCookie();
    // The busy-retry callback of every front sequencer: fires MoveBufferFull; nonzero = retry.
    static int16_t OnMoveBufferFull(void* userData);

    // ---- The container's site (ControlSite.cpp) ----
    // A container that takes its site away (null) ends the control's use: the server connection
    // is dropped with it.
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;

    // ---- Reads sent ahead (ControllerReadAhead.cpp): the sequencer's, a host error code e of it
    // as 0x80040200 + e; E_FAIL without a link ----
    HRESULT BeginReadAhead() override;
    HRESULT SendReadAhead() override;
    HRESULT EndReadAhead() override;

    // ---- Persistence (exchange version 1.0) and change notification ----
    static constexpr DWORD kPropExchangeVersion = 0x00010000;
    // The framework's standard properties (none for an invisible control), then "ShowProgressDialogs".
    void DoPropExchange(com::CPropExchange& px);
    // Tells every advised IPropertyNotifySink that the bound property changed.
    void BoundPropertyChanged(DISPID id);

    // ---- Members of the object itself ----
    BOOL GetShowProgressDialogs() const { return m_bShowProgressDialogs; }
    void SetShowProgressDialogs(BOOL show);
    std::string GetControllerID() const { return m_strControllerID; }
    bool GetControllerPresent();
    BSTR GetServerVersion();
    void AboutBox();
    SHORT GetVXLErrorOffsetGlobal() const;
    void SetVXLErrorOffsetGlobal(SHORT offset);
    // Installs or removes the server's handler of one event kind.
    void InstallEventHandler(SHORT kind, BOOL install);
    void InstallBusEventHandler(BOOL install);
    void InstallUSBDeviceChangedHandler(LONG hWnd, LONG* phNotification);
    VARIANT MultipleCommandsExecute(LONG nFlags);
    void TransmitICMCommand(const VARIANT& vFrontStruct, VARIANT* pvInOut);
    // Entry index of the controller's parameter table, as its upload reads it: the entry's 32-bit
    // value and its text (at most 63 characters). 1127 without a link; a nonzero code is raised.
    LONG GetKeyword496(SHORT index);
    std::string GetKeyword520Text(SHORT index);

    // ---- Motion members with arrays and axis lists (MotionMembers.cpp) ----
    // Axis arrays are VT_I2, position, segment and table arrays VT_R4, the error arrays VT_I4. An
    // explicit count must match every array (1130); the count -1 and the table members take the
    // count-first form (1128).
    void VectorA(SHORT nNumberOfAxes, const VARIANT& nAxesArray, const VARIANT& fPosArray);
    void VectorR(SHORT nNumberOfAxes, const VARIANT& nAxesArray, const VARIANT& fPosArray);
    void DoGo(SHORT nNumberOfAxes, const VARIANT& nAxisArray);
    void DoGo1(SHORT nAxis1);
    void DoGo2(SHORT nAxis1, SHORT nAxis2);
    void DoGo3(SHORT nAxis1, SHORT nAxis2, SHORT nAxis3);
    void DoGo4(SHORT nAxis1, SHORT nAxis2, SHORT nAxis3, SHORT nAxis4);
    void DoCancel(SHORT nAxis);
    void DoStop(SHORT nAxis);
    void DoReset(SHORT nAxis);
    void DoDefault(SHORT nAxis);
    void CamSegment(SHORT nAxis, SHORT nTable, LONG nStartSegment, const VARIANT& fSegmentArray);
    void SplineSegment(SHORT nAxis, SHORT nTable, LONG nStartSegment, const VARIANT& fSegmentArray);
    void CamTable(SHORT nAxis, const VARIANT& fPosArray, const VARIANT& fLengthArray);
    void PrecisionTable(SHORT nAxis, const VARIANT& fForwardArray, const VARIANT& fReverseArray);
    void SplineTable(SHORT nAxis, const VARIANT& fPosArray, const VARIANT& fVelArray, const VARIANT& fLengthArray);
    void CamBoxData(SHORT nCamBox, SHORT nOutput, SHORT nSource, SHORT nChannel, SHORT nTime, const VARIANT& newValue);
    void GetAsyncError(LONG* plPresent, LONG* plMisc, VARIANT* plAxisErrorArray, VARIANT* plAxisWarningArray);
    void SetAsyncError(LONG lPresent, LONG lMisc, const VARIANT& lAxisErrorArray, const VARIANT& lAxisWarningArray);
    void SetCommsWriteMultiple(SHORT nAddress, const VARIANT& fValues);

    // ---- Production records, diagnostics and bus configuration ----
    void GetPCBProductionData(SHORT nPCB, SHORT* ucType, SHORT* ucArtworkRevision, SHORT* ucFunctionalRevision,
                              SHORT* ucManufacturer, LONG* unModState, BSTR* bstrSerialNumber, BSTR* bstrPLD1Type,
                              SHORT* ucPLD1Revision, BSTR* bstrPLD2Type, SHORT* ucPLD2Revision);
    void SetPCBProductionData(SHORT nPCB, SHORT ucType, SHORT ucArtworkRevision, SHORT ucFunctionalRevision,
                              SHORT ucManufacturer, LONG unModState, const char* serial, const char* device1,
                              SHORT device1Rev, const char* device2, SHORT device2Rev);
    void GetDriveUnitProductionData(BSTR* strCatalogNumber, BSTR* strSerialNumber, BSTR* strBuildDate,
                                    SHORT* pnRevCode, SHORT* pnBetaBuild, SHORT* pnDemoUnit);
    void SetDriveUnitProductionData(const char* catalog, const char* serial, const char* buildDate, SHORT nRevCode,
                                    SHORT nBetaBuild, SHORT nDemoUnit);
    void GetDriveUnitProductionDataOld(BSTR* strCatalogNumber, BSTR* strSerialNumber, BSTR* strBuildDate,
                                       BSTR* strRepairDate);
    void GetControllerProdInfo(BSTR* pszType, BSTR* pszVersion, BSTR* pszSerial, SHORT* pnFnRev, SHORT* pnBoardType,
                               LONG* plPowerCycles, SHORT* pnAxes, SHORT* pnExpCards);
    void GetCPLDInfo(SHORT nBoard, SHORT* pnDecodeCPLD, SHORT* pnIOCPLD, VARIANT* parrASIC);
    void GetErrorLogEntry(SHORT nIndex, SHORT* pnAxis, SHORT* pnType, LONG* pnCode, LONG* pnSeconds, SHORT* pnTicks);
    void GetCaptureInfo(SHORT* pnNumPoints, SHORT* pnFirstElement);
    void GetMACAddress(SHORT* pnAddress1, SHORT* pnAddress2, SHORT* pnAddress3, SHORT* pnAddress4, SHORT* pnAddress5,
                       SHORT* pnAddress6);
    void SetMACAddress(SHORT nAddress1, SHORT nAddress2, SHORT nAddress3, SHORT nAddress4, SHORT nAddress5,
                       SHORT nAddress6);
    void GetMappedDevice(SHORT nType, SHORT nLocalChannel, SHORT* pnBus, SHORT* pnNode, SHORT* pnRemoteChannel);
    void GetMappedRemoteDevice(SHORT nType, SHORT nLocalChannel, SHORT* pnBus, SHORT* pnNode, SHORT* pnRemoteNode,
                               SHORT* pnRemoteChannel);
    void GetBusMuxCycleConfig(SHORT nBus, SHORT nNode, SHORT* pnMuxRatio, VARIANT* pvNodes);
    void SetBusMuxCycleConfig(SHORT nBus, SHORT nNode, SHORT nMuxRatio, const VARIANT& vNodes);
    void GetBusPDOMapConfig(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT* pnStartSlot, SHORT* pnEndSlot);
    void SetBusPDOMapConfig(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT nStartSlot, SHORT nEndSlot);
    VARIANT GetBusPDOMapContent(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT nSlot);
    void SetBusPDOMapContent(SHORT nBus, SHORT nNode, BOOL bIn, SHORT nPeerNode, SHORT nSlot, const VARIANT& newValue);
    VARIANT GetAPIArgumentValues(SHORT nTable, SHORT nArgument);
    BOOL GetCaptureTriggerAbsolute(SHORT nTrigger);
    BOOL GetCoil(SHORT nCoil);
    BOOL GetErrorReadCode(SHORT nGroup, LONG nData);
    LONG GetHoldingRegister(LONG nRegister);
    void SetHoldingRegister(LONG nRegister, LONG value);
    // The firmware build: the sequencer's, or the server's when the sequencer cannot read it.
    LONG GetAAABuild();

    // ---- Static variables of the running program and their data file ----
    void GetStaticInfo(LONG nStaticHandle, SHORT* pnType, LONG* pnSize, LONG* pnOffset, BSTR* pbstrTask,
                       BSTR* pbstrVariable);
    VARIANT GetVariableData(const char* lpszTask, const char* lpszVariable);
    void SetVariableData(const char* lpszTask, const char* lpszVariable, const VARIANT& newValue);
    // Writes "task::variable" blocks, one value per line, CR LF line ends.
    void DoDataFileUpload(const char* lpszFile, BOOL bArraysOnly);
    void DoDataFileDownload(const char* lpszFile);

    // ---- The parameter table and the non-volatile memory saved to and loaded from files ----
    void DoParameterTableDownload(const char* lpszFile);
    void DoParameterTableUpload(const char* lpszFile);
    void DoNVRAMUpload(const char* lpszFile);
    void DoNVRAMDownload(const char* lpszFile);

    // ---- Programs, captured data, tables and the file system moved, and the program run ----
    void DoVornFileDownload(const char* szFilename);
    void DoVornFileUpload(const char* szFilename);
    // Clears the serial receive buffer (quietly) and runs the program.
    void DoVornRun();
    void DoSymbolTableUpload(const char* szFilename);
    void GetCapturedData(const char* sFilename, BOOL bExtrapolateFollowingError, BOOL bExtrapolateVelocity,
                         BOOL bShowProgress);
    void DoFileSystemUpload(const char* lpszDest);
    void DoFileSystemDownload(const char* lpszSource);
    // Leaves no file behind when the upload fails.
    void DoAPIDefinitionTableUpload(const char* szFilename);
    void GetAPIDefnTableForController(BOOL bForceUpload, BSTR* pbstrPath);
    // The controller's own cache file of a table, named after its firmware text (reduced to letters,
    // digits, blank and ". _ ( ) + -") and expansion cards, in the user's controller-table folder.
    std::string BuildAPIDefnTablePath(const char* extension);
    // The ".ptxml" cache file, uploaded first when it is missing or force is set.
    std::string GetAPIDefnTablePath(bool force);

    // ---- API values and value tables ----
    VARIANT GetAPIValue(SHORT nTable, SHORT nFamily, SHORT nIndex, const VARIANT& vArgs);
    void SetAPIValue(SHORT nTable, SHORT nFamily, SHORT nIndex, const VARIANT& vArgs, const VARIANT& newValue);
    void DoAPIValueTableDownload(SHORT nTable, const char* lpszFile);
    void DoAPIValueTableUpload(SHORT nTable, const char* lpszFile);
    void DoAPIValueTableUploadPartial(SHORT nTable, const char* lpszAPIDefnTable, const char* lpszOutputFile);
    // Every stored instance of a definition written with the APIValue put (225 warnings passed over).
    void WriteAPIValueInstances(SHORT nTable, const CAPIDefinition& definition);
    // Every instance the selection holds read with its limits, default and units into the definition.
    void ReadAPIValueInstances(SHORT nTable, CAPIDefinition& definition, const FamilyIndexSet& selection);

    // ---- Identity and information ----
    std::string GetPlatformName();
    BOOL GetVornExecuting();
    // The controller's text of the code, else the host's; never raises.
    std::string GetErrorString(LONG nErrorCode);
    void DoFactoryDefaultsParam(SHORT nType);
    void GetHiperfaceInfo(SHORT nAxis, BSTR* bstrSerialNumber, BSTR* bstrProgramVersion, SHORT* nType,
                          LONG* lAbsCountsPerRev, SHORT* nCyclesPerRev, SHORT* nNumTurns);
    void GetSymbolTableForController(BOOL bForceUpload, BSTR* pBstrSymbolTable);

    // ---- Programs compiled on the PC (CompileMembers.cpp) ----
    // The compiler registered for the version, a log "<object file>.log" of its diagnostics, and
    // 1164 when it reported an error; 1063 for a source or log that cannot be opened, 1028 for a
    // source that cannot be read, 1155 or 1156 without a compiler of that version.
    void DoCompileVornProgramOffline(const char* bstrSource, const char* bstrDest, SHORT nTarget,
                                     SHORT nCompilerVersion, const char* bstrSymbolTable, LONG nCompileFlags);
    // For the controller on the link: its compiler version, platform and symbol table.
    void DoCompileVornProgram(const char* bstrSource, const char* bstrDest, LONG nCompilerFlags);
    // The controller's compiler settings into the per-user key of its platform.
    void DoInitCompilerInfo();
    // The VornStatus item and the Platform property, raising as those members do.
    LONG GetVornStatus(SHORT nCommand);
    LONG GetPlatform();

    // ---- Language packs, drive macros, system files and captured channels (DriveFileMembers.cpp) ----
    void DoUpdateLanguagePack(const char* sFilename);
    void DoDriveMacroDownload(const char* lpszFile);
    void DoDriveMacroSourceUpload(const char* lpszFile, LONG nFlags);
    void DoDriveMacroUpload(const char* sFilename);
    void GetDriveMacroNonEmpty(LONG lFlags, BOOL* pbNonEmpty);
    // Installs the system file on the PC (unless installed before) and downloads its components
    // for the controller's platform (28 when the platform cannot be read).
    void DoDownloadVornSystemFile(const char* strName);
    // At most CaptureNumPoints values of the channel as a VT_R4 array; 1110 when there are none.
    void DoCaptureChannelUpload(SHORT nChannel, VARIANT* pvData, SHORT nSize);

    // ---- Drive parameters, lists, network arrays, records and sentinels (RecordMembers.cpp) ----
    VARIANT GetDriveParameter(SHORT nTable, SHORT nParameter);
    // VT_I2, VT_I4, VT_R4, VT_BOOL, VT_BSTR (four characters) or VT_DATE (packed), else E_INVALIDARG.
    void SetDriveParameter(SHORT nTable, SHORT nParameter, const VARIANT& value);
    VARIANT GetListOf(SHORT nListOf, SHORT nParameter);
    void SetListOf(SHORT nListOf, SHORT nParameter, const VARIANT& values);
    VARIANT GetNetFloatMultiple(SHORT nIndex, SHORT nElements);
    void SetNetFloatMultiple(SHORT nIndex, SHORT nElements, const VARIANT& values);
    VARIANT GetNetIntegerMultiple(SHORT nIndex, SHORT nElements);
    void SetNetIntegerMultiple(SHORT nIndex, SHORT nElements, const VARIANT& values);
    // The record members write their outputs only when the operation succeeded.
    void GetListData(SHORT nListId, SHORT nIndex, BOOL* pbSupported, BOOL* pbFloat, SHORT* pnEnum, SHORT* pnChMin,
                     SHORT* pnChMax, SHORT* pnChType, BSTR* psLabel);
    void GetPLCTask(SHORT nChannel, BOOL* pbEnable, SHORT* pnCondition1, SHORT* pnParameter1, SHORT* pnOperator,
                    SHORT* pnCondition2, SHORT* pnParameter2, SHORT* pnAction, SHORT* pnActionParameter);
    void GetOptionCardProdInfo(SHORT nCard, SHORT* pnType, SHORT* pnVersion, BSTR* pbstrVersion1,
                               BSTR* pbstrSerialNumber1, BSTR* pbstrVersion2, BSTR* pbstrSerialNumber2, SHORT* pnAxes);
    void GetCompRefCalcs(SHORT* pnParamA, SHORT* pnParamB, LONG* pulARaw, FLOAT* pfA, FLOAT* pfAGain,
                         FLOAT* pfAFunction, LONG* plBRaw, FLOAT* pfB, FLOAT* pfBGain, FLOAT* pfBFunction,
                         FLOAT* pfCOperator, FLOAT* pfCFunction);
    void GetCompRefLog(SHORT* pnParamA, SHORT* pnParamB, FLOAT* pfCRMax, FLOAT* pfMaxALog, FLOAT* pfMaxBLog,
                       FLOAT* pfCRMin, FLOAT* pfMinALog, FLOAT* pfMinBLog);
    void GetCaptureModeParameterObject(SHORT nChannel, SHORT* pnBus, SHORT* pnNode, SHORT* pnIndex,
                                       SHORT* pnSubIndex, SHORT* pnType);
    // The sentinel members: selector 1 or 2 of the source and of its parameter.
    template <SHORT Selector>
    SHORT GetSentinelSourceOf(SHORT nSentinelChannel);
    template <SHORT Selector>
    void SetSentinelSourceOf(SHORT nSentinelChannel, SHORT value);
    template <SHORT Selector>
    SHORT GetSentinelSourceParameterOf(SHORT nSentinelChannel);
    template <SHORT Selector>
    void SetSentinelSourceParameterOf(SHORT nSentinelChannel, SHORT value);
    VARIANT GetExtendedEventData();

    // ---- Array-valued, file and synchronisation members (ArrayValuedMembers.cpp) ----
    VARIANT GetErrorList(SHORT nGroup, LONG nData);
    VARIANT GetActiveEventCodes(SHORT nEvent);
    VARIANT GetParameterValuesSubset(SHORT nSubset, SHORT nParameter);
    VARIANT GetLatchSetupMultiple(SHORT nDeviceType, SHORT nChannel);
    void SetLatchSetupMultiple(SHORT nDeviceType, SHORT nChannel, const VARIANT& value);
    VARIANT GetNodeTypeExtended(SHORT nBus, SHORT nNode);
    void SetNodeTypeExtended(SHORT nBus, SHORT nNode, const VARIANT& value);
    VARIANT GetBufferChars();
    void SetBufferChars(const VARIANT& value);
    void GetBusMessageInfo(SHORT nBus, LONG* pnTime, SHORT* pnIdentifier, VARIANT* pvData);
    void GetErrorLogEntryRTC(SHORT nIndex, SHORT* pnAxis, SHORT* pnType, LONG* plCode, DATE* pDate);
    void DoK7ParameterTableCloneSave(const char* sFilename);
    void DoK7ParameterTableCloneRestore(const char* sFilename);
    void DoEEPROMUpload(SHORT nDeviceID, const char* sFilename);
    void DoUpdatePLXEEPROM(const char* lpszFile);
    // Writes a new number into diagnostic parameter (26, 0) and reads it back: TRUE when it came back.
    BOOL GetCommsSync();

    // ---- Array arguments and list results (ArrayListMembers.cpp) ----
    // An array argument must hold the member's element type (E_INVALIDARG), as many elements as
    // the count says (1130) or, with the count -1, its own count first (1128).
    BOOL GetOkToLoadMove(SHORT nNumberOfAxes, const VARIANT& nAxisArray);
    VARIANT GetCommsMultiple(SHORT nIndex, SHORT nCount);
    void SetCommsMultiple(SHORT nIndex, SHORT nCount, const VARIANT& newValue);
    VARIANT GetCommsMultipleRemote(SHORT nNode, SHORT nIndex, SHORT nCount);
    void SetCommsMultipleRemote(SHORT nNode, SHORT nIndex, SHORT nCount, const VARIANT& newValue);
    void SetBusReceiveTelegram(SHORT nBus, SHORT nCountWords, const VARIANT& vData);
    void SetMultipleInterpolatedMoves(const VARIANT& pfData);
    VARIANT GetBusBaudsSupported(SHORT nBus);
    VARIANT GetSerialBaudsSupported(SHORT nChannel);
    VARIANT GetBootloaderBaudsSupported();
    VARIANT GetBusTelegramDiagnostics(SHORT nBusID);
    VARIANT GetBusTelegramDiagnosticStrings(SHORT nBusID);
    VARIANT GetErrorBitmapStrings(SHORT nType);
    VARIANT GetConnectInfo(SHORT nBus, SHORT nFromNode);
    VARIANT GetParameterNumberSubset(SHORT nSubset);
    void GetBusProcessDataTelegram(SHORT nBus, BOOL bIn, LONG* pnControlWord, VARIANT* pvRawData, VARIANT* pvFloatData);
    void DoVornCommand(SHORT nCommand);
    void DoVornCommandEx(SHORT nCommand, const VARIANT& vParam);
    LONG GetVornExtendedStatus(SHORT nCommand, const VARIANT& vData);
    void GetTriggerPoints(VARIANT* pvTriggered, VARIANT* pvXPos, VARIANT* pvYPos);
    void DoMoveFiducial(SHORT nXAxis, SHORT nYAxis, SHORT nCountMoves, const VARIANT& vPosData, const VARIANT& vWindowData,
                        SHORT nOutputChannel, SHORT nOutputBit0, SHORT nOutputBit1, SHORT nMinTime, FLOAT fFiducialSpeed,
                        SHORT nMode, SHORT nPulseTime, SHORT nDwellTime);

    // ---- Texts, information and server-backed members (TextInfoMembers.cpp) ----
    void DoPrint(LONG nTermID, const char* str);
    LONG GetVornLineExecuting();
    BOOL GetBetaBuild();
    BOOL GetReleaseBuild();
    void GetFirmwareInfo(SHORT* pnReleaseCandidate, SHORT* pnBuildOption, BSTR* pbstrCustomer);
    std::string GetProductSerialNumber();
    void GetAbsEncoderLinearInfo(SHORT nAxis, SHORT* pnFeedbackType, BSTR* pbstrSerialNumber, BSTR* pbstrProgramVersion,
                                 BSTR* pbstrPartNumber, SHORT* pnTypeNumber, LONG* plAbsLinearResolution,
                                 LONG* plLinearCycleLength, LONG* plMaxLinearSpeed, SHORT* pnAbsCountBits,
                                 LONG* plMinLinearResolution, LONG* plMaxLinearResolution);
    void GetAbsEncoderRotaryInfo(SHORT nAxis, SHORT* pnFeedbackType, BSTR* pbstrSerialNumber, BSTR* pbstrProgramVersion,
                                 BSTR* pbstrPartNumber, SHORT* pnTypeNumber, LONG* plAbsCountsPerRev,
                                 SHORT* pnCyclesPerRev, SHORT* pnMaxRotarySpeed, SHORT* pnAbsCountBits,
                                 LONG* plMinCountsPerRev, LONG* plMaxCountsPerRev, SHORT* pnNumTurns);
    void GetAbsEncoderLinearMotorInfo(SHORT nAxis, BSTR* pbstrCatalogNumber, BSTR* pbstrSpecNumber,
                                      BSTR* pbstrManufactureDate, FLOAT* pfRated, FLOAT* pfPeak, FLOAT* pfPeakDuration,
                                      FLOAT* pfFlux, FLOAT* pfResistance, FLOAT* pfInductance, FLOAT* pfMaxLinearSpeed,
                                      FLOAT* pfPolePitch, FLOAT* pfInertia, FLOAT* pfDamping);
    void GetAbsEncoderRotaryMotorInfo(SHORT nAxis, BSTR* pbstrCatalogNumber, BSTR* pbstrSpecNumber,
                                      BSTR* pbstrManufactureDate, FLOAT* pfRated, FLOAT* pfPeak, FLOAT* pfPeakDuration,
                                      FLOAT* pfFlux, FLOAT* pfResistance, FLOAT* pfInductance, SHORT* pnMaxRotarySpeed,
                                      SHORT* pnPoles, FLOAT* pfInertia, FLOAT* pfDamping);
    void GetBusProcessDataList(SHORT nBus, BOOL bIn, SHORT nIndex, SHORT* pnMode, SHORT* pnParam, BSTR* pstrName);
    void GetCommsMapList(SHORT nIndex, SHORT* pnMode, SHORT* pnParameter, BSTR* pstrName);
    std::string GetDriveErrorString(SHORT nErrorCode);
    void SetMotorBrake(SHORT nAxis, BOOL value);
    void SetRealTimeClock(DATE value);
    BOOL GetPLCTaskData(SHORT nChannel, SHORT* pnCondition1, SHORT* pnParam1, SHORT* pnOperator, SHORT* pnCondition2,
                        SHORT* pnParam2);
    void mmGetPWMBraking(SHORT nNodeId, SHORT* pnBraking);
    void mmGetPWMEnable(SHORT nNodeId, SHORT nChannel, SHORT* pnEnable);
    void mmGetPWMErrors(SHORT nNodeId, LONG* pnErrors);
    void mmGetPWMErrorTime(SHORT nNodeId, LONG* pnErrorTime);
    void mmGetPWMMode(SHORT nNodeId, SHORT* pnMode);
    void mmGetPWMOnTime(SHORT nNodeId, SHORT nChannel, LONG* pnOnTime);
    void mmGetPWMPeriod(SHORT nNodeId, LONG* pnPeriod);
    void mmGetPWMPolarity(SHORT nNodeId, SHORT* pnPolarity);
    void GetBusProcessDataInfo(SHORT nBusID, BOOL bIn, SHORT* pnCountModes, SHORT* pnCountChannels);
    void GetBusCommandTelegram(SHORT nBus, LONG* pnRXControlWord, LONG* pnRXDataWord, FLOAT* pfRXData,
                               LONG* pnTXControlWord, LONG* pnTXDataWord, FLOAT* pfTXData);
    void GetCommsMapInfo(SHORT* pnSize, SHORT* pnBase, SHORT* pnChannels);
    void GetFileSystemDetails(SHORT* pnVersion, SHORT* pnNumFiles, LONG* plTotalSpace, LONG* plUsedSpace);
    // Server-backed: 1062 from a server without the method, 1127 without a server.
    BSTR GetUSBDriverVersion();
    BSTR GetInterfaceID();
    BSTR GetLogFilename();
    void SetLogFilename(const char* lpszName);
    void SetCommsWriteMultipleZCP2(SHORT nNode, SHORT nAddress, const VARIANT& vValues);

    // ---- Firmware, components, controller files and system files (FirmwareUpdateMembers.cpp) ----
    // The sequencer first (a K7 drive through its boot loader, a classic controller through its
    // file download), else the file's bytes through the server, whose progress events for the
    // control's callback cookie feed a progress window when ShowProgressDialogs is TRUE.
    void DoUpdateFirmware(const char* szFilename);
    void DoUpdateFirmwareAtSpeed(const char* szFilename, LONG nSpeed);
    void DoUpdateAndProgramFirmware(const char* bstrFirmware, LONG nSpeed, SHORT nMinBuildNumber);
    void DoUpdateBootloader(const char* bstrBootloader);
    void DoUpdateFPGA(const char* szFilename);
    void DoUpdateCommsFirmware(const char* szFilename);
    void DoUpdateEPLFirmware(const char* sFilename);
    void DoFileDownload(const char* sSourcePath, const char* sDestName, SHORT nDestType);
    void DoFileUpload(const char* sSourceName, SHORT nType, const char* sDestPath);
    void GetFileSystemEntry(SHORT nIndex, BSTR* pbstrName, SHORT* pnType, LONG* plSize);
    // Installs a system file on the PC (again, also when it was installed before); 1087 without
    // install rights, before the file is opened.
    void DoInstallVornSystemFile(const char* szFilename);
    // The whole file as a one-dimensional VT_I1 array: 1063 when it cannot be opened or is empty,
    // 1028 when it cannot be read.
    static VARIANT ReadFileAsByteArray(const char* fileName);
    // After a K7 drive restarted on USB: relinks to the first K7 device until the drive reports its
    // firmware text. Returns at once on a link other than USB and when the thread is asked to quit;
    // 1053 when the user cancels, 1032 after 60 s.
    void WaitForK7Reconnect(CProgressScope& scope);

    // ---- Links: each chooses how the control reaches its controller ----
    void SetTavrixPCI1Link(SHORT nNodeNumber, SHORT nCardNumber);
    void SetTavrixPCIFastLink(SHORT nNodeNumber, SHORT nCardNumber);
    void SetTavrixPCI2FastLink(SHORT nNodeNumber, SHORT nCardNumber);
    void SetNullLink();
    void SetSimvantaLink();
    void SetSerialControllerLink(SHORT nType, SHORT nNode, SHORT nPort, LONG lBaudRate, BOOL bOpenPort);
    // The serial-family members: SetSerialControllerLink with the family's platform code.
    template <SHORT Platform>
    void SetSerialFamilyLink(SHORT nNode, SHORT nPort, LONG lBaudRate, BOOL bOpenPort) {
        SetSerialControllerLink(Platform, nNode, nPort, lBaudRate, bOpenPort);
    }
    void SetDSPControllerLink(SHORT nNode, SHORT nPort, LONG lBaudRate, BOOL bOpenPort);
    void SetOfflineDSPControllerLink(SHORT nType, LONG nVersion, SHORT nNode, SHORT nPort, LONG lBaudRate,
                                     BOOL bOpenPort);
    void SetUSBControllerLink(SHORT nNode);
    void SetUSBDeviceLink(std::string_view name);
    void SetEthernetControllerLink(std::string_view name);
    void SetK7SerialLink(SHORT nNode, SHORT nCommPort, LONG lBaudRate, BOOL bOpenPort);
    void SetK7USBDeviceLink(std::string_view name);
    // The drive with the node number (0 and up), or the device at index -1 - nNodeNumber of the
    // K7 device list; 1169 when there is none.
    void SetK7USBLink(SHORT nNodeNumber);
    void SetRouteToDCFLink(std::string_view path);
    void SetRouteFromDCFLink(std::string_view path);
    void SetDCFSection(SHORT nBus, SHORT nNode);
    void SetControllerTarget(SHORT nTarget);
    VARIANT GetUSBDeviceList();
    VARIANT GetK7USBDeviceList();

    // ---- Events ----
    void FireEvent(DISPID id, com::CallArgs args = {});
    // The server's progress for the control's callback cookie; TRUE when the user cancelled (the
    // server's operation is then cancelled).
    BOOL OnPercentage(LONG lID, FLOAT fValue);
    BOOL OnFirmwareProgress(LONG lID, SHORT nCode, FLOAT fPercentage);

    // ---- State ----
    api::ControllerLinks Links() const;
    CServerICM* GetSequencer() const { return m_pSequencer.get(); }
    Iv5VornServer2* GetServer() const { return m_pServer.Get(); }
    bool IsServerConnected() const { return m_bServerConnected; }
    LONG GetCallbackCookieValue() const { return m_lCallbackCookie; }
    bool IsModified() { return IsDirty() == S_OK; }
    CProgressThread* GetProgressThread() const { return m_pProgressThread.get(); }

    // The progress window of a running long operation (null when none); the control owns it.
    void SetProgressThread(std::unique_ptr<CProgressThread> thread);
    // Makes the sequencer the control's link, replacing the current one: for tests that record the
    // operations a member calls.
    void SetSequencer(std::unique_ptr<CServerICM> sequencer);
    void SetServerFactory(ServerFactory factory) { m_serverFactory = std::move(factory); }
    void SetAboutBoxPresenter(AboutBoxPresenter presenter) { m_aboutBox = std::move(presenter); }

private:
    // Asks the server's dispatch interface whether it knows a method (older servers lack some).
    bool ServerSupportsMethod(const char* name);
    Iv5VornServer2& RequireServer();
    CServerICM& RequireSequencer();
    // The sequencer of a device configuration link (recording or replaying); 1062 for any other.
    void RequireDCFLink();
    // Raises 10 "Action not possible when axis in motion" when a configured axis is enabled.
    void RequireAxesDisabled();
    // A front link over the router (null: over the server), connecting; a failure is raised.
    void MakeConnectedFrontLink(std::unique_ptr<CICMRouter> router);
    void UpdateFirmware(const char* file, LONG baudRate, bool atSpeed);
    // A firmware component: the sequencer's file download of the type, else (1062, 1215) the
    // server method with the image and the callback cookie.
    void UpdateComponent(const char* file, SHORT type, const char* caption,
                         HRESULT (Iv5VornServer2::*method)(VARIANT, LONG));
    // The file's bytes to the server through call (server, image), with a progress window of the
    // caption while it runs.
    void ServerDownload(const char* file, const char* caption,
                        const std::function<HRESULT(Iv5VornServer2&, const VARIANT&)>& call);
    // The server's list of K7 USB devices; reconnect drops a working connection first.
    VARIANT ReadK7USBDeviceList(bool reconnect);
    // Writes a recording device configuration file before its link is replaced; 1063 is raised
    // when it cannot be written (the link stays until the file is saved or another link wins).
    void SaveRecordingLink();

    com::ModuleReference m_module;
    com::ComPtr<CSinkForServerEvents> m_sink;
    DWORD m_dwServerCookie = 0;
    LONG m_lCallbackCookie = -1;
    std::unique_ptr<CServerICM> m_pSequencer;
    std::unique_ptr<CProgressThread> m_pProgressThread;
    bool m_bServerConnected = false;
    com::ComPtr<Iv5VornServer2> m_pServer;
    std::string m_strControllerID;
    BOOL m_bShowProgressDialogs = TRUE;
    com::ConnectionPoint m_events;
    com::ConnectionPoint m_propertyNotify;
    ServerFactory m_serverFactory;
    AboutBoxPresenter m_aboutBox;
    com::ComPtr<IOleClientSite> m_pClientSite;
};

}  // namespace vm::vorn
