/*
 * Fixes the numbers and names by which a container finds the command prompt, calls its members and
 * receives its menu commands. The interface adds no methods to IDispatch, so a caller reaches a
 * member through Invoke with one of the identifiers below, for example 9 for setPCIControllerLink.
 */
#pragma once
// Identity of the command-prompt control and its dispatch identifiers.
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_VornCommandPrompt = vm::com::MakeGuid("A3FC79DE-FAD5-49CE-9492-EF203CDC0043");
inline constexpr IID DIID__DCommandPromptCtrl = vm::com::MakeGuid("623E975D-005D-442D-A2A8-0A744FBDEF06");
inline constexpr IID DIID__DCommandPromptEvents = vm::com::MakeGuid("A15083CF-B730-497C-92ED-1087A3FE2D14");
inline constexpr char kCommandPromptProgId[] = "VornControls5563.CommandPromptCtrl.1";
inline constexpr char kCommandPromptTitle[] = "Vorn Command Prompt Build 5563";

struct _DCommandPromptCtrl : IDispatch {
    static constexpr IID kIid = DIID__DCommandPromptCtrl;
    using InterfaceBase = IDispatch;

protected:
    // Protected and non-virtual, so deleting through an interface pointer does not compile; a
    // holder gives up its reference with Release.
    ~_DCommandPromptCtrl() = default;
};

namespace vm::vorn::prompt_dispid {
// Clients may store these numbers when they are built, so renumbering a member breaks them; a new
// member needs an unused number.
inline constexpr DISPID OverType = 1;
inline constexpr DISPID setVornControllerID = 2;
inline constexpr DISPID setSymbolTable = 3;
inline constexpr DISPID setCompiler = 4;
inline constexpr DISPID getContextKeyword = 5;
inline constexpr DISPID setVornController = 6;
inline constexpr DISPID DisplayMacroEditor = 7;
inline constexpr DISPID SetEthernetControllerLink = 8;
inline constexpr DISPID setPCIControllerLink = 9;
inline constexpr DISPID SetSerialControllerLink = 10;
inline constexpr DISPID SetUSBControllerLink = 11;
// Stock members.
inline constexpr DISPID BackColor = -501;
inline constexpr DISPID BorderStyle = -504;
inline constexpr DISPID Font = -512;
inline constexpr DISPID ForeColor = -513;
inline constexpr DISPID AboutBox = -552;
}  // namespace vm::vorn::prompt_dispid

namespace vm::vorn {
// The context menu (the first pop-up of menu 205, "Command Prompt") and its commands.
inline constexpr int kIdPromptMenu = 205;
inline constexpr int kIdPromptMacros = 32770;
// The edit commands carry MFC's standard values, 57632 being 0xE120 (ID_EDIT_CLEAR), so they are
// not consecutive.
inline constexpr int kIdEditClear = 57632;
inline constexpr int kIdEditCopy = 57634;
inline constexpr int kIdEditCut = 57635;
inline constexpr int kIdEditPaste = 57637;
inline constexpr int kIdEditSelectAll = 57642;
inline constexpr int kIdEditUndo = 57643;
inline constexpr int kIdPromptProperties = 57860;
}  // namespace vm::vorn
