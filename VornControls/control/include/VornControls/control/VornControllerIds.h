#pragma once
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

// Identity of the controller control: its class, its dispatch and event interfaces, its type library.
inline constexpr CLSID CLSID_VornController = vm::com::MakeGuid("2B2217B7-A524-4ECD-8B75-1E431783064B");
inline constexpr IID DIID__DVornControllerCtrl = vm::com::MakeGuid("1758C1DD-BE55-44D4-8780-01039237629E");
inline constexpr IID DIID__DVornControllerEvents = vm::com::MakeGuid("467249C9-C55D-4A89-99E7-2A4A1A0E1A8F");
inline constexpr GUID LIBID_VornControls5563Lib = vm::com::MakeGuid("0FCB67FF-6E77-42F1-B1B0-E52475B3D48B");
inline constexpr char kVornControllerProgId[] = "VornControls5563.VornController.1";

// The control's dispatch interface: every member is reached through IDispatch by its identifier.
struct _DVornControllerCtrl : IDispatch {
    static constexpr IID kIid = DIID__DVornControllerCtrl;
    using InterfaceBase = IDispatch;

protected:
    ~_DVornControllerCtrl() = default;
};

namespace vm::vorn {

// Dispatch identifiers of the members that choose a PCI card's fast link.
inline constexpr DISPID kDispidSetTavrixPCIFastLink = 256;
inline constexpr DISPID kDispidSetTavrixPCI2FastLink = 257;

// Dispatch identifiers of the control's events (_DVornControllerEvents) and their arguments.
enum VornControllerEventDispid : DISPID {
    kEvSerialReceiveEvent = 1,
    kEvTimerEvent = 2,           // short nTimer
    kEvFastInEvent = 3,          // short nBank, long lActivatedInputs
    kEvErrorEvent = 4,
    kEvBusEvent = 5,             // long nBusMap
    kEvStopSwitchEvent = 6,
    kEvInputEvent = 7,           // short nBank, long lActivatedInputs
    kEvCommsEvent = 8,           // long lCommsEvent
    kEvAxisIdleEvent = 9,        // short nAxisBitPattern
    kEvMoveBufferLowEvent = 10,  // short nAxisBitPattern
    kEvDPREvent = 11,            // short nCode
    kEvUnknownEvent = 12,        // short nCode
    kEvResetEvent = 13,          // short nCode
    kEvKnifeEvent = 14,          // short nAxisBitPattern
    kEvMoveBufferFull = 15,      // BOOL* bRetry
    kEvUSBDeviceDisconnect = 16,
    kEvLatchEvent = 17,          // short nLatchChannel
    kEvBusMessageEvent = 18,     // long nBusMap
    kEvTerminalReceiveEvent = 19,
    kEvStopEvent = 20,           // long nAxis
};

}  // namespace vm::vorn
