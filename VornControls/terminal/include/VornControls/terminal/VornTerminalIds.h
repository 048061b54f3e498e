#pragma once
// Identity of the terminal control and of its property page, and the members of the controller
// control that the terminal calls (by dispatch identifier only).
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_VornTerminal = vm::com::MakeGuid("78A22421-B738-4D17-8554-6F65A63EAE67");
inline constexpr IID DIID__DVornTerminal = vm::com::MakeGuid("7E568528-FF1C-4EB5-A614-CE8024B29FC5");
inline constexpr IID DIID__DVornTerminalEvents = vm::com::MakeGuid("645E7257-DFA4-4EB6-B0EC-E82F2C0DE521");
inline constexpr CLSID CLSID_VornTerminalPropPage = vm::com::MakeGuid("4456CA77-273F-4E6E-BDCE-F4A7EB9C32BF");
inline constexpr CLSID CLSID_FontAndColourPropPage = vm::com::MakeGuid("D4970DEC-B2F2-4D89-8039-C253127F9B86");
inline constexpr char kVornTerminalProgId[] = "VornControls5563.VornTerminalCtrl.1";
// Written without a dot after the module name, as it has always been registered.
inline constexpr char kVornTerminalPropPageProgId[] = "VornControls5563VornTerminalPropPage.1";

struct _DVornTerminal : IDispatch {
    static constexpr IID kIid = DIID__DVornTerminal;
    using InterfaceBase = IDispatch;

protected:
    ~_DVornTerminal() = default;
};

namespace vm::vorn {

// _DVornTerminal.
namespace terminal_dispid {
inline constexpr DISPID AutoFit = 1;
inline constexpr DISPID TerminalFont = 2;
inline constexpr DISPID Lines = 3;
inline constexpr DISPID Columns = 4;
inline constexpr DISPID TerminalText = 5;
inline constexpr DISPID setVornControllerID = 6;
inline constexpr DISPID setVornController = 7;
inline constexpr DISPID SetEthernetControllerLink = 8;
inline constexpr DISPID setPCIControllerLink = 9;
inline constexpr DISPID SetSerialControllerLink = 10;
inline constexpr DISPID SetUSBControllerLink = 11;
inline constexpr DISPID AboutBox = -552;
inline constexpr DISPID BackColor = -501;
inline constexpr DISPID ForeColor = -513;
inline constexpr DISPID KeyPressEvent = -603;  // the stock KeyPress event (KeyAscii: I2 by reference)
}  // namespace terminal_dispid

// The controller control's members the terminal uses.
namespace controller_dispid {
inline constexpr DISPID BufferChars = 13;
inline constexpr DISPID ControllerID = 31;
inline constexpr DISPID ICMChannel = 62;
inline constexpr DISPID SerialBufferUsage = 112;
inline constexpr DISPID SerialChar = 113;
inline constexpr DISPID DoVornBreak = 179;
inline constexpr DISPID InstallSerialReceiveEventHandler = 230;
inline constexpr DISPID InstallTerminalReceiveEventHandler = 233;
inline constexpr DISPID SetEthernetControllerLink = 239;
inline constexpr DISPID SetTavrixPCIFastLink = 256;
inline constexpr DISPID SetTavrixPCI2FastLink = 257;
inline constexpr DISPID SetSerialControllerLink = 264;
inline constexpr DISPID SetUSBControllerLink = 265;
inline constexpr DISPID TerminalPort = 1096;
inline constexpr DISPID TerminalXoff = 1097;
}  // namespace controller_dispid

// Commands of the terminal's context menu (menu 205, "Terminal").
inline constexpr int kIdTerminalCopy = 57634;
inline constexpr int kIdTerminalClear = 32769;
inline constexpr int kIdTerminalProperties = 57860;
inline constexpr int kIdTerminalAbout = 57664;

}  // namespace vm::vorn
