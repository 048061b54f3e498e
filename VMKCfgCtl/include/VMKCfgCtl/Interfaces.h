/*
 * Declares the COM surface through which install scripts and the library's own objects reach one
 * another. Each interface is an abstract struct that carries its own identifier. The scripting
 * ones derive from IDispatch, return an HRESULT and hand their results back through pointers.
 * Control runs from the option manager, which loads and checks options and then runs their
 * scripts. Those scripts fill an INI object, a controller description and a custom code
 * collection, and the controller description is finally rendered into an INI object. Two IUnknown
 * interfaces at the end let library objects exchange plain C++ references without exposing them to
 * scripts.
 */
#pragma once
// The library's dual interfaces (slot order after IDispatch as published), their identifiers and
// the identifiers of its classes and type library.
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

namespace vmkcfg {
// Forward declarations suffice because the interfaces below use these classes only by pointer or
// reference.
class CMemINI;
class CVMKOption;
}  // namespace vmkcfg

inline constexpr GUID LIBID_VMKCFGCTLLib = vm::com::MakeGuid("7EC9B14D-2ECA-11D2-B21B-00008608948B");

// Class identifiers, not interface identifiers, though some pairs differ in a single digit:
// 76858E63 creates the INI object, while 76858E62 is the interface asked of it. Swapping them
// still compiles, since both are GUIDs, but creation or QueryInterface then fails.
inline constexpr CLSID CLSID_VeldINICtl = vm::com::MakeGuid("76858E63-2F35-11D2-B21B-00008608948B");
inline constexpr CLSID CLSID_OptionMgr = vm::com::MakeGuid("492C3673-2FF6-11D2-B21D-00008608948B");
inline constexpr CLSID CLSID_VMKOptionObj = vm::com::MakeGuid("78374186-30B8-11D2-B220-00008608948B");
inline constexpr CLSID CLSID_TVXConfig = vm::com::MakeGuid("C59A5104-2C74-4907-96DC-E1CE24ED3391");
inline constexpr CLSID CLSID_INISectionObj = vm::com::MakeGuid("0303435F-3992-48A2-98E1-D26518784970");
inline constexpr CLSID CLSID_CustomCOD = vm::com::MakeGuid("7DE0132B-220E-4A08-B00C-D95869E588E3");
inline constexpr CLSID CLSID_TVXAxis = vm::com::MakeGuid("73D6356C-F833-47DC-9D7F-A52F2F85DABF");

// A whole INI document with a current section and an optional read-only source document.
struct IVeldINICtl : IDispatch {
  // The identifier stands for the exact method order and signatures below. Callers bind to slots
  // by position, so inserting, moving or changing a method under the same identifier makes them
  // call the wrong slot.
  static constexpr IID kIid = vm::com::MakeGuid("76858E62-2F35-11D2-B21B-00008608948B");
  using InterfaceBase = IDispatch;

  // defaultValue: any value convertible to text; empty (or missing) gives an empty string.
  virtual HRESULT GetString(BSTR section, BSTR valueName, VARIANT defaultValue, BSTR* pVal) = 0;
  virtual HRESULT LoadINI(BSTR file, INT* pResult) = 0;
  virtual HRESULT SaveINI(BSTR file, INT* pResult) = 0;
  virtual HRESULT get_Section(BSTR* pVal) = 0;
  // SetValue, SectionValueExists, GetSectionValue and DeleteSectionValue take no section name and
  // work on the one chosen here, so it has to be set first. Without a current section SetValue
  // changes nothing.
  virtual HRESULT put_Section(BSTR newVal) = 0;
  virtual HRESULT AddValue(BSTR section, BSTR valueName, BSTR text) = 0;
  virtual HRESULT SetValue(BSTR valueName, BSTR text) = 0;
  virtual HRESULT ValueExists(BSTR section, BSTR valueName, INT* pResult) = 0;
  virtual HRESULT SectionValueExists(BSTR valueName, INT* pResult) = 0;
  virtual HRESULT GetSectionValue(BSTR valueName, BSTR* pVal) = 0;
  virtual HRESULT GetValue(BSTR section, BSTR valueName, BSTR* pVal) = 0;
  virtual HRESULT DeleteSection(BSTR section) = 0;
  virtual HRESULT DeleteValue(BSTR section, BSTR valueName) = 0;
  virtual HRESULT DeleteSectionValue(BSTR valueName) = 0;
  // More than a lookup: a missing section is created, so merely asking for one can change the
  // document. Only an empty name yields no section. The caller releases the returned object.
  virtual HRESULT FindSection(BSTR name, IDispatch** ppSection) = 0;
  // Needs SetSourceINIFile first. sourceSection names a section of that second document,
  // targetSection one of the document being worked on.
  virtual HRESULT MergeSection(BSTR sourceSection, BSTR targetSection) = 0;
  virtual HRESULT SetSourceINIFile(BSTR file) = 0;
  virtual HRESULT GetLong(BSTR section, BSTR valueName, LONG defaultValue, LONG* pVal) = 0;
  // The unsigned 32-bit word travels as a signed LONG, so words from 0x80000000 up arrive
  // negative: 0x80000000 reads as -2147483648. Use the bit pattern, not the sign.
  virtual HRESULT GetDWord(BSTR section, BSTR valueName, LONG defaultValue, LONG* pVal) = 0;
  virtual HRESULT GetReal(BSTR section, BSTR valueName, DOUBLE defaultValue, DOUBLE* pVal) = 0;
  virtual HRESULT SetLong(BSTR section, BSTR valueName, LONG value) = 0;
  // Stored as hexadecimal text, so 255 becomes "0xff" and -1 becomes "0xffffffff"; GetDWord turns
  // both back into the same LONG.
  virtual HRESULT SetDWord(BSTR section, BSTR valueName, LONG value) = 0;
  // The text keeps six decimals, so smaller parts are lost: 0.0000004 is stored as "0.000000" and
  // reads back as 0.
  virtual HRESULT SetReal(BSTR section, BSTR valueName, DOUBLE value) = 0;
  // Any nonzero number counts as true and comes back as -1, so a stored "2" gives -1. Test the
  // result against zero, not against 1.
  virtual HRESULT GetBool(BSTR section, BSTR valueName, VARIANT_BOOL defaultValue, VARIANT_BOOL* pVal) = 0;
  virtual HRESULT SetBool(BSTR section, BSTR valueName, VARIANT_BOOL value) = 0;

 protected:
  // Protected so that nobody can delete an object through an interface pointer; Release ends its
  // life. It is not virtual because a virtual destructor would take up vtable slots that COM
  // callers do not expect. The other interfaces follow the same rule.
  ~IVeldINICtl() = default;
};

// A view on one section of an INI object's document.
struct IINISectionObj : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("A0AE6CA1-59E4-46E4-9371-B36EAAAD9E59");
  using InterfaceBase = IDispatch;

  // Section objects write with state 1, which a new or revived value takes on.
  virtual HRESULT Add(BSTR name, BSTR text) = 0;
  virtual HRESULT Delete(BSTR name) = 0;
  virtual HRESULT GetValue(BSTR name, BSTR* pVal) = 0;
  // Unlike the INI object's GetLong, this takes no default, so the caller cannot choose what a
  // missing name gives.
  virtual HRESULT GetLong(BSTR name, LONG* pVal) = 0;
  virtual HRESULT GetReal(BSTR name, DOUBLE* pVal) = 0;
  virtual HRESULT SetLong(BSTR name, LONG value) = 0;
  virtual HRESULT SetReal(BSTR name, DOUBLE value) = 0;
  virtual HRESULT SetString(BSTR name, BSTR text) = 0;

 protected:
  ~IINISectionObj() = default;
};

// One machine option.
struct IVMKOptionObj : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("78374185-30B8-11D2-B220-00008608948B");
  using InterfaceBase = IDispatch;

  // Installed and Enabled are the only properties that can be changed; the rest of the option is
  // read-only here.
  virtual HRESULT get_Installed(LONG* pVal) = 0;
  virtual HRESULT put_Installed(LONG newVal) = 0;
  virtual HRESULT get_Enabled(LONG* pVal) = 0;
  virtual HRESULT put_Enabled(LONG newVal) = 0;
  virtual HRESULT get_Name(BSTR* pVal) = 0;
  virtual HRESULT get_OptionFileName(BSTR* pVal) = 0;
  virtual HRESULT get_LoadAfterCount(SHORT* pVal) = 0;
  virtual HRESULT get_RequiresCount(SHORT* pVal) = 0;
  virtual HRESULT get_LoadAfter(SHORT index, BSTR* pVal) = 0;
  virtual HRESULT get_Requires(SHORT index, BSTR* pVal) = 0;
  virtual HRESULT get_InstallScript(BSTR* pVal) = 0;
  virtual HRESULT get_OptionDll(BSTR* pVal) = 0;
  virtual HRESULT get_OptionDllFunctionName(BSTR* pVal) = 0;
  virtual HRESULT get_Permanent(LONG* pVal) = 0;
  virtual HRESULT get_AlwaysEnabled(LONG* pVal) = 0;
  virtual HRESULT get_Flags(LONG* pVal) = 0;
  virtual HRESULT get_FriendlyName(BSTR* pVal) = 0;
  virtual HRESULT get_HelpText(BSTR* pVal) = 0;
  virtual HRESULT get_Platform(BSTR* pVal) = 0;
  virtual HRESULT get_RequiredGroupCount(INT* pVal) = 0;
  virtual HRESULT get_RequiredGroup(INT index, BSTR* pVal) = 0;
  virtual HRESULT get_GroupCount(LONG* pVal) = 0;
  virtual HRESULT GetGroup(LONG index, BSTR* pVal) = 0;
  virtual HRESULT InGroup(BSTR group, VARIANT_BOOL* pVal) = 0;
  virtual HRESULT get_OptionFilesCount(LONG* pVal) = 0;
  virtual HRESULT GetOptionFile(LONG index, BSTR* pVal) = 0;
  virtual HRESULT get_InternalName(BSTR* pVal) = 0;

 protected:
  ~IVMKOptionObj() = default;
};

// The custom code collection written as "Custom.cod".
struct ICustomCOD : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("1BBD0EEA-6D1D-4ACC-A366-A4E700891B03");
  using InterfaceBase = IDispatch;

  virtual HRESULT get_CommentChars(BSTR* pVal) = 0;
  virtual HRESULT put_CommentChars(BSTR newVal) = 0;
  // Only the first character of codeChar picks the group, so "G" and "G1" land together; an empty
  // text has a group of its own. Groups are written in character order, whatever the order of the
  // calls.
  virtual HRESULT AddEntry(BSTR codeChar, BSTR entry) = 0;
  // The macro is put in quotes after the entry: entry G100 with macro probe gives G100 "probe".
  virtual HRESULT AddMacroEntry(BSTR codeChar, BSTR entry, BSTR macro) = 0;
  // ok: -1 when the file was written or, with nothing to write, removed; 0 on failure.
  virtual HRESULT WriteFile(BSTR file, VARIANT_BOOL* ok) = 0;

 protected:
  ~ICustomCOD() = default;
};

// The option manager: loads a machine's base configuration and its options, checks and saves
// the selection, and rebuilds the generated configuration by running the options' scripts.
struct IOptionMgr : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("492C3672-2FF6-11D2-B21D-00008608948B");
  using InterfaceBase = IDispatch;

  virtual HRESULT LoadOptions(BSTR exeDir, BSTR baseFile, LONG* pSuccess) = 0;
  // result: 0 on success, 123 on failure. The window is accepted and not used.
  virtual HRESULT ProcessOptions(BSTR outputFile, LONG hWnd, LONG* pResult) = 0;
  virtual HRESULT LoadAllOptions(BSTR exeDir, BSTR baseFile, LONG* pSuccess) = 0;
  virtual HRESULT get_OptionCount(SHORT* pVal) = 0;
  // Returns a bare IUnknown, so C++ callers must query it for IVMKOptionObj.
  virtual HRESULT get_Option(SHORT index, IUnknown** ppOption) = 0;
  // S_OK when something changed, S_FALSE when not.
  virtual HRESULT SaveOptions(LONG bForce) = 0;
  virtual HRESULT LoadUninstalledOptions() = 0;
  virtual HRESULT FindOption(BSTR name, IUnknown** ppOption) = 0;
  virtual HRESULT get_Platform(BSTR* pVal) = 0;
  virtual HRESULT put_Platform(BSTR newVal) = 0;
  virtual HRESULT ValidateOptionSelection(BSTR* errors, VARIANT_BOOL* valid) = 0;
  virtual HRESULT get_ConfigINI(IDispatch** ppIni) = 0;
  // Takes the same IUnknown type that get_Option and FindOption return, so their result can be
  // passed straight in.
  virtual HRESULT IsOptionValidForPlatform(IUnknown* option, VARIANT_BOOL* pVal) = 0;
  virtual HRESULT LocateOptionFile(BSTR fileName, BSTR* pPath) = 0;
  virtual HRESULT get_Version(LONG* pVal) = 0;
  virtual HRESULT isOptionEnabled(BSTR internalName, VARIANT_BOOL* pVal) = 0;

 protected:
  ~IOptionMgr() = default;
};

// The motion controller as install scripts describe it; rendered into the generated
// configuration. "result" outputs are -1 on success.
struct ITVXConfig : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("C59A5103-2C74-4907-96DC-E1CE24ED3391");
  using InterfaceBase = IDispatch;

  // The controller has four axis slots, index 0 to 3. A slot that is already taken is refused, not
  // overwritten.
  virtual HRESULT AddAxis(LONG index, BSTR id, DOUBLE stroke, DOUBLE softLimRange, LONG homeNegDir,
                          LONG* pResult) = 0;
  // The arguments are not in the field order of AxisTuning, where Accel follows SPU directly and
  // the gains come later. Assign the fields by name; since nearly all are doubles, a positional
  // mix-up would compile.
  virtual HRESULT ConfigureAxis(LONG index, LONG tvxIndex, DOUBLE spu, DOUBLE kp, DOUBLE ki, DOUBLE kd, DOUBLE kv,
                                DOUBLE kvff, DOUBLE intRange, DOUBLE accel, DOUBLE decel, DOUBLE followErr,
                                LONG negLim, LONG posLim, LONG* pResult) = 0;
  // The name resolves to a virtual number that must lie inside the 512-entry map. Name, type and
  // value are all looked up before anything is stored, so a bad one leaves the map as it was.
  virtual HRESULT MapInput(BSTR name, BSTR type, BSTR value, LONG* pResult) = 0;
  virtual HRESULT MapOutput(BSTR name, BSTR type, BSTR value, LONG* pResult) = 0;
  // The record holds the channel in 8 bits and min through range in 16 signed bits, so a LONG such
  // as 40000 does not fit. mapTo is a number here, but text in the two calls that follow.
  virtual HRESULT AddADCFiltered(LONG index, LONG channel, LONG mapTo, LONG min, LONG max, LONG div, LONG deadband,
                                 LONG origin, LONG range, LONG* pResult) = 0;
  virtual HRESULT AddADCBinary(LONG index, LONG channel, BSTR mapTo, LONG maxOff, LONG minOn, LONG* pResult) = 0;
  virtual HRESULT AddADCSteadyState(LONG index, LONG channel, BSTR mapTo, LONG minValid, LONG maxValid, LONG tol,
                                    LONG time, LONG count, LONG* pResult) = 0;
  // Rendering also packs the tuning slots: with slots 0 and 3 filled, the second tuning stands in
  // slot 1 afterwards. Slot numbers noted earlier may therefore no longer match.
  virtual HRESULT RenderConfiguration(IDispatch* ini) = 0;
  // There is no result output, so a refused index (outside 0 to 49, or already taken) can show
  // only in the HRESULT.
  virtual HRESULT AddInput(LONG index, BSTR desc, BSTR mapTo, BSTR tbBtn, BSTR onDesc, BSTR offDesc, LONG ignore,
                           LONG invert) = 0;
  virtual HRESULT AddOutput(LONG index, BSTR desc, BSTR mapTo, BSTR tbBtn, BSTR onDesc, BSTR offDesc, LONG ignore,
                            LONG invert, LONG reset, BSTR controlInput) = 0;
  virtual HRESULT SetADCMode(LONG which, LONG mode) = 0;
  virtual HRESULT GetADCMode(LONG which, LONG* pMode) = 0;
  virtual HRESULT SetOptionFlag(LONG mask, LONG set) = 0;
  virtual HRESULT GetOptionFlag(LONG mask, VARIANT_BOOL* pVal) = 0;
  // Extra flags live in a separate 32-bit word from the option flags, so the same mask addresses
  // different bits in each.
  virtual HRESULT SetExtraFlag(LONG mask, LONG set) = 0;
  virtual HRESULT GetExtraFlag(LONG mask, VARIANT_BOOL* pVal) = 0;
  // The list addresses a 64-bit mask that starts with every bit set. One number outside the mask
  // rejects the whole list and changes nothing.
  virtual HRESULT SetInputActiveLow(BSTR list, LONG set) = 0;
  virtual HRESULT SetOutputActiveLow(BSTR list, LONG set) = 0;
  virtual HRESULT get_DefaultErrorInput(BSTR* pVal) = 0;
  virtual HRESULT put_DefaultErrorInput(BSTR newVal) = 0;
  virtual HRESULT GetTVXAxis(LONG axis, IDispatch** ppAxis) = 0;
  virtual HRESULT AddCANModule(BSTR type, LONG index, LONG node) = 0;
  // maxFeed comes before stroke, so AddAxis arguments cannot be reused by adding one at the end.
  virtual HRESULT AddAxisEx(LONG index, BSTR id, DOUBLE maxFeed, DOUBLE stroke, DOUBLE softLimRange, LONG homeNegDir,
                            LONG* pResult) = 0;
  virtual HRESULT get_AxesDefined(LONG* pCount) = 0;

 protected:
  ~ITVXConfig() = default;
};

// The tuning of one controller axis.
struct ITVXAxis : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("61005836-8165-408B-BF2F-79101DE1035C");
  using InterfaceBase = IDispatch;

  // These properties cover the floating-point fields of the tuning. The controller index and the
  // two limit inputs, NegLim and PosLim, are not reachable here and are set through ConfigureAxis.
  virtual HRESULT get_SPU(DOUBLE* pVal) = 0;
  virtual HRESULT put_SPU(DOUBLE newVal) = 0;
  virtual HRESULT get_KP(DOUBLE* pVal) = 0;
  virtual HRESULT put_KP(DOUBLE newVal) = 0;
  virtual HRESULT get_KI(DOUBLE* pVal) = 0;
  virtual HRESULT put_KI(DOUBLE newVal) = 0;
  virtual HRESULT get_KD(DOUBLE* pVal) = 0;
  virtual HRESULT put_KD(DOUBLE newVal) = 0;
  virtual HRESULT get_KV(DOUBLE* pVal) = 0;
  virtual HRESULT put_KV(DOUBLE newVal) = 0;
  virtual HRESULT get_KVFF(DOUBLE* pVal) = 0;
  virtual HRESULT put_KVFF(DOUBLE newVal) = 0;
  virtual HRESULT get_IntRange(DOUBLE* pVal) = 0;
  virtual HRESULT put_IntRange(DOUBLE newVal) = 0;
  virtual HRESULT get_Accel(DOUBLE* pVal) = 0;
  virtual HRESULT put_Accel(DOUBLE newVal) = 0;
  virtual HRESULT get_Decel(DOUBLE* pVal) = 0;
  virtual HRESULT put_Decel(DOUBLE newVal) = 0;
  virtual HRESULT get_FollowErr(DOUBLE* pVal) = 0;
  virtual HRESULT put_FollowErr(DOUBLE newVal) = 0;

 protected:
  ~ITVXAxis() = default;
};

// ---- Inside the library only (the option manager and the controller configuration) --------

// The document behind an INI object.
struct IVeldINIDocument : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5C1E7A30-8F4B-4C1D-9E62-0B7D3A9F1C01");
  using InterfaceBase = IUnknown;
  // Makes the object work on `doc` (with `owns`, deleted with the object); null restores its own.
  virtual void AttachINI(vmkcfg::CMemINI* doc, bool owns) = 0;
  // A reference, not a counted pointer: keep the INI object alive while using it, and fetch it
  // again after AttachINI, which switches to another document.
  virtual vmkcfg::CMemINI& Document() = 0;

 protected:
  ~IVeldINIDocument() = default;
};

// The parsed option behind an option object.
struct IVMKOptionData : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5C1E7A30-8F4B-4C1D-9E62-0B7D3A9F1C02");
  using InterfaceBase = IUnknown;
  // The reference carries no count of its own, so hold the option object for as long as it is
  // used.
  virtual vmkcfg::CVMKOption& Option() = 0;

 protected:
  ~IVMKOptionData() = default;
};
