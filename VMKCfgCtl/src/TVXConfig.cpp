/*
 * Collects a controller configuration through COM calls and writes it out as INI values. The COM
 * methods convert their texts, resolve names to numbers through the lookups at the top, and either
 * store the result in fields of this object or hand a filled record to CCtlBase. Nothing reaches
 * an INI document until RenderConfiguration calls Render, so the setup calls have to come first.
 * Lookups signal an unreadable name with CtlLookupError, which the COM methods that resolve names
 * turn into an HRESULT with error text.
 */
#include "VMKCfgCtl/TVXConfig.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "DispatchGlue.h"
#include "VMKCfgCtl/INIAccess.h"
#include "VMKCfgCtl/LibraryMessage.h"
#include "VMKCfgCtl/MemINI.h"

namespace vmkcfg {

using glue::Out;
using glue::Text;

namespace tvxconfig_detail {

// One row of a name table; the name is compared without regard to case.
struct NamedNumber {
  const char* name;
  int number;
};

// Inputs and outputs are numbered separately, so the same name can differ between the two tables:
// "User0" is 50 here and 20 in kOutputNames. The search runs row by row, so rows need not be
// sorted by number.
constexpr NamedNumber kInputNames[] = {
    {"ESTOP", 0},           {"DoorOpen", 1},          {"DoorLocked", 2},        {"AmpsEnabled", 3},
    {"AirOK", 4},           {"CycleStart", 32},       {"CycleStop", 33},        {"KeyLock", 34},
    {"RotaryPresent", 35},  {"XLimNeg", 96},          {"YLimNeg", 97},          {"ZLimNeg", 98},
    {"ALimNeg", 99},        {"XHome", 100},           {"YHome", 101},           {"ZHome", 102},
    {"AHome", 103},         {"XLimPos", 104},         {"YLimPos", 105},         {"ZLimPos", 106},
    {"ALimPos", 107},       {"PosLimits", 108},       {"NegLimits", 109},       {"ToolInPos", 110},
    {"ToolEmpty", 111},     {"SpindleReady", 112},    {"SpindleRotating", 113}, {"SpindleRotatingSafe", 222},
    {"SpindleRotatingDelay", 223}, {"SpindleAtSpeedADC", 114}, {"SpindleLoadWarn", 115}, {"EncoderError", 116},
    {"MachineShuttingDown", 117}, {"Probe", 118},     {"SpindleAtSpeed", 121},  {"SpindleAtSpeedMin", 122},
    {"AirOKSurrogate", 123}, {"SpindleOvertemp", 125}, {"SpindleFault", 126},   {"SpindleOvertempImmed", 129},
    {"SpindleProxSensor", 200}, {"User0", 50},        {"User1", 51},            {"User2", 52},
    {"User3", 53},          {"User4", 54},            {"User5", 55},            {"User6", 56},
    {"User7", 57},          {"User8", 58},            {"User9", 59},
};

// Holds a name that begins with digits, "45KSpindleForward", which works because LookupVirtual
// tries the names before it tries to read a number.
constexpr NamedNumber kOutputNames[] = {
    {"SpindleOn", 0},         {"Coolant", 1},           {"WorkLight", 2},          {"Vise", 3},
    {"AirCurtain", 4},        {"SpindleReverse", 8},    {"Pneumatic1", 40},        {"Pneumatic2", 41},
    {"Drawbar", 100},         {"DoorOpen", 101},        {"DoorLock", 102},         {"AmpsEnable", 103},
    {"AmpsPower", 104},       {"EnableOutputs", 105},   {"SpindleServoMode", 106}, {"45KSpindleForward", 107},
    {"ResetSpindleFault", 108}, {"ResetATC", 109},      {"AirBlast", 111},         {"User0", 20},
    {"User1", 21},            {"User2", 22},            {"User3", 23},             {"User4", 24},
    {"User5", 25},            {"User6", 26},            {"User7", 27},             {"User8", 28},
    {"User9", 29},
};

// The position in this list is the value: StepperOutputNumber counts up from 32, so inserting or
// reordering an entry renumbers the ones behind it.
constexpr const char* kStepperOutputs[] = {"BOOST0", "DIR0", "PULSE0", "BOOST1", "DIR1", "PULSE1",
                                           "BOOST2", "DIR2", "PULSE2", "BOOST3", "DIR3", "PULSE3"};

// A name of the table, or a signed number with automatic base followed by nothing but blanks;
// an empty name is 0.
template <size_t N>
int LookupVirtual(const NamedNumber (&table)[N], const std::string& name, const char* error) {
  // Names go first; read as a number, "45KSpindleForward" would stop at the "K" and be refused.
  for (const auto& entry : table) {
    if (ctl_detail::EqualsNoCase(name, entry.name)) return entry.number;
  }
  // Without this exit an empty name would fail below, since strtoll finds no digits in it. A name
  // made only of blanks does take that path and throws.
  if (name.empty()) return 0;
  const char* begin = name.c_str();
  char* stop = nullptr;
  // Base 0 lets the prefix choose the base: "32" and "0x20" both give 32, while "010" is octal and
  // gives 8.
  const long long v = std::strtoll(begin, &stop, 0);
  if (stop == begin) throw CtlLookupError(error);
  // Trailing blanks pass, but any other leftover character refuses the whole text, so "12 " is 12
  // and "12a" throws.
  for (const char* p = stop; *p != '\0'; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) throw CtlLookupError(error);
  }
  // strtoll clamps on overflow to the ends of the long long range, so numbers too long even for 64
  // bits are caught here as well.
  if (v < INT32_MIN || v > INT32_MAX) throw CtlLookupError(error);
  return static_cast<int>(v);
}

// Reports one outcome twice: -1 with S_OK, or 0 with E_INVALIDARG. The out pointer may be null, in
// which case only the HRESULT tells.
HRESULT Result(LONG* pResult, bool ok) {
  if (pResult) *pResult = ok ? -1 : 0;
  return ok ? S_OK : E_INVALIDARG;
}

// Only the first character identifies the axis, so "X1" counts as 'X'; an empty text gives the
// null character.
char AxisId(BSTR id) {
  const std::string text = Text(id);
  return text.empty() ? '\0' : text[0];
}

}  // namespace tvxconfig_detail

using tvxconfig_detail::Result;

// ---- Lookups -------------------------------------------------------------------------------

int CTVXConfig::VirtualInputNumber(const std::string& name) const {
  // MapInput compares the caught message with this exact text to pick its error code, so the two
  // strings have to change together.
  return tvxconfig_detail::LookupVirtual(tvxconfig_detail::kInputNames, name, "Invalid VirtualInput Name!");
}

// MapOutput depends on this message text in the same way.
int CTVXConfig::VirtualOutputNumber(const std::string& name) const {
  return tvxconfig_detail::LookupVirtual(tvxconfig_detail::kOutputNames, name, "Invalid VirtualOutput Name!");
}

// Adds the stepper and CAN types to those CCtlBase knows. The numbers 4 to 7 have to stay in step
// with kMapCan0 to kMapCan3, because the map value methods below test against those constants and
// multiply by the type.
int CTVXConfig::MapType(const std::string& type) const {
  using ctl_detail::EqualsNoCase;
  if (EqualsNoCase(type, "STEPPER")) return kMapStepper;
  if (EqualsNoCase(type, "CAN0")) return 4;
  if (EqualsNoCase(type, "CAN1")) return 5;
  if (EqualsNoCase(type, "CAN2")) return 6;
  if (EqualsNoCase(type, "CAN3")) return 7;
  return CCtlBase::MapType(type);
}

// Each CAN type owns a block of 32 numbers starting at 32 times its type: text "3" with type 5
// (CAN1) gives 3 + 160 = 163. atoi reads a text without leading digits as 0, which is the start of
// the block.
int CTVXConfig::InputMapValue(int type, const std::string& text) const {
  if (type >= kMapCan0 && type <= kMapCan3) return std::atoi(text.c_str()) + 32 * type;
  return CCtlBase::InputMapValue(type, text);
}

// "RELAY" is the one value word added here; other texts go to CCtlBase.
int CTVXConfig::OutputValue(const std::string& text) const {
  if (ctl_detail::EqualsNoCase(text, "RELAY")) return 16;
  return CCtlBase::OutputValue(text);
}

// Stepper outputs are given by signal name, CAN outputs by a number placed in the same blocks of
// 32 as the inputs, and the remaining types are left to CCtlBase.
int CTVXConfig::OutputMapValue(int type, const std::string& text) const {
  if (type == kMapStepper) return StepperOutputNumber(text);
  if (type >= kMapCan0 && type <= kMapCan3) return std::atoi(text.c_str()) + 32 * type;
  return CCtlBase::OutputMapValue(type, text);
}

// Gives 32 plus the position in kStepperOutputs: "BOOST0" is 32, "DIR1" is 36 and "PULSE3" is 43.
// Unlike the virtual names, a plain number is not accepted and throws.
int CTVXConfig::StepperOutputNumber(const std::string& name) const {
  int n = 32;
  for (const char* entry : tvxconfig_detail::kStepperOutputs) {
    if (ctl_detail::EqualsNoCase(name, entry)) return n;
    ++n;
  }
  throw CtlLookupError("Invalid Stepper OutputValue Type");
}

// Writes the base configuration first, then this class's own values into the "TVXConfig" section,
// each marked kStateChanged.
void CTVXConfig::Render(CMemINI& ini) {
  CCtlBase::Render(ini);
  INISection& s = *SectionForWrite(ini, "TVXConfig");
  auto put = [&s](const char* name, const std::string& text) { WriteValue(s, name, text, kStateChanged); };
  std::string modes;
  for (int32_t mode : m_adcModes) {
    if (!modes.empty()) modes += ' ';
    // A negative mode is written as 4, so stored modes -1 and 2 come out as "4 2". The stored
    // value stays as it is, and GetADCMode still returns -1.
    modes += std::to_string(mode < 0 ? 4 : mode);
  }
  put("ADCModes", modes);
  // A negative number stands for no default error input, and then no value is written at all.
  if (m_nDefaultErrorInput >= 0) put("DefaultErrorInput", std::to_string(m_nDefaultErrorInput));
  auto four = [](const std::array<uint8_t, 4>& b) {
    char text[32];
    // The bytes are promoted to int when passed, which is what %d expects; the longest result,
    // "255 255 255 255", fits the buffer easily.
    std::snprintf(text, sizeof text, "%d %d %d %d", b[0], b[1], b[2], b[3]);
    return std::string(text);
  };
  put("CANInMap", four(m_canInMap));
  put("CANInType", four(m_canInType));
  put("CANOutMap", four(m_canOutMap));
  put("CANOutType", four(m_canOutType));
}

// ---- ITVXConfig ----------------------------------------------------------------------------

HRESULT CTVXConfig::Fail(HRESULT hr, const std::string& text) {
  // The interface identifier given here is the one InterfaceSupportsErrorInfo answers S_OK for;
  // COM clients ask that before they trust the error text.
  return vm::com::ReportError(hr, ITVXConfig::kIid, "VMKCfgCtl.TVXConfig", text);
}

HRESULT CTVXConfig::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, ITVXConfig::kIid) ? S_OK : S_FALSE;
}

// The short form of AddAxisEx, with a maximum feed of 0.0.
HRESULT CTVXConfig::AddAxis(LONG index, BSTR id, DOUBLE stroke, DOUBLE softLimRange, LONG homeNegDir,
                            LONG* pResult) {
  return AddAxisEx(index, id, 0.0, stroke, softLimRange, homeNegDir, pResult);
}

// CCtlBase decides whether the axis is accepted; a refusal comes back as 0 and E_INVALIDARG
// through Result.
HRESULT CTVXConfig::AddAxisEx(LONG index, BSTR id, DOUBLE maxFeed, DOUBLE stroke, DOUBLE softLimRange,
                              LONG homeNegDir, LONG* pResult) {
  return Result(pResult, CCtlBase::AddAxisEx(index, tvxconfig_detail::AxisId(id), maxFeed, stroke, softLimRange,
                                             homeNegDir));
}

// Packs the arguments into one AxisTuning record. Eight or more neighbouring arguments are
// doubles, so the compiler won't notice two of them swapped; the order has to match the dispatch
// table and the callers.
HRESULT CTVXConfig::ConfigureAxis(LONG index, LONG tvxIndex, DOUBLE spu, DOUBLE kp, DOUBLE ki, DOUBLE kd, DOUBLE kv,
                                  DOUBLE kvff, DOUBLE intRange, DOUBLE accel, DOUBLE decel, DOUBLE followErr,
                                  LONG negLim, LONG posLim, LONG* pResult) {
  AxisTuning t;
  t.TVXIndex = tvxIndex;
  t.SPU = spu;
  t.KP = kp;
  t.KI = ki;
  t.KD = kd;
  t.KV = kv;
  t.KVFF = kvff;
  t.IntRange = intRange;
  t.Accel = accel;
  t.Decel = decel;
  t.FollowErr = followErr;
  t.NegLim = negLim;
  t.PosLim = posLim;
  return Result(pResult, CCtlBase::ConfigureAxis(index, t));
}

// The result is cleared up front because the error path returns through Fail, which does not touch
// it.
HRESULT CTVXConfig::MapInput(BSTR name, BSTR type, BSTR value, LONG* pResult) {
  if (pResult) *pResult = 0;
  try {
    CCtlBase::MapInput(Text(name), Text(type), Text(value));
  } catch (const CtlLookupError& e) {
    // A number outside the map is a bad argument; other unreadable texts fail the call.
    const bool range = std::string(e.what()) == "Invalid VirtualInput Name!";
    return Fail(range ? E_INVALIDARG : E_FAIL, e.what());
  }
  return Result(pResult, true);
}

// Works like MapInput: the result starts at 0 and becomes -1 only when CCtlBase::MapOutput returns
// without throwing.
HRESULT CTVXConfig::MapOutput(BSTR name, BSTR type, BSTR value, LONG* pResult) {
  if (pResult) *pResult = 0;
  try {
    CCtlBase::MapOutput(Text(name), Text(type), Text(value));
  } catch (const CtlLookupError& e) {
    // Compares with the message VirtualOutputNumber throws; any other lookup message, such as the
    // one for stepper outputs, is reported as E_FAIL.
    const bool range = std::string(e.what()) == "Invalid VirtualOutput Name!";
    return Fail(range ? E_INVALIDARG : E_FAIL, e.what());
  }
  return Result(pResult, true);
}

// Takes mapTo as a plain number, unlike the two ADC methods below, which take an input name. The
// limits are kept in 16 bits and the channel in 8, so arguments have to fit those widths: the
// casts keep only the low bits.
HRESULT CTVXConfig::AddADCFiltered(LONG index, LONG channel, LONG mapTo, LONG min, LONG max, LONG div, LONG deadband,
                                   LONG origin, LONG range, LONG* pResult) {
  auto r = std::make_unique<ADCFiltered>();
  r->Channel = static_cast<uint8_t>(channel);
  // The type number tells the record kinds apart: 2 for filtered, 3 for binary and 4 for steady
  // state.
  r->Type = 2;
  r->MapTo = mapTo;
  r->Min = static_cast<int16_t>(min);
  r->Max = static_cast<int16_t>(max);
  r->Div = static_cast<int16_t>(div);
  r->Deadband = static_cast<int16_t>(deadband);
  r->Origin = static_cast<int16_t>(origin);
  r->Range = static_cast<int16_t>(range);
  return Result(pResult, AddADC(index, std::move(r)));
}

// The input name is resolved before the record is handed over, so a bad name adds nothing and the
// unique_ptr frees the record. Here a bad name gives E_FAIL, where MapInput gives E_INVALIDARG.
HRESULT CTVXConfig::AddADCBinary(LONG index, LONG channel, BSTR mapTo, LONG maxOff, LONG minOn, LONG* pResult) {
  if (pResult) *pResult = 0;
  auto r = std::make_unique<ADCBinary>();
  try {
    r->MapTo = VirtualInputNumber(Text(mapTo));
  } catch (const CtlLookupError& e) {
    return Fail(E_FAIL, e.what());
  }
  r->Channel = static_cast<uint8_t>(channel);
  r->Type = 3;
  r->MaxOff = static_cast<int16_t>(maxOff);
  r->MinOn = static_cast<int16_t>(minOn);
  return Result(pResult, AddADC(index, std::move(r)));
}

// Follows the same path as AddADCBinary: resolve the name, fill the record, then pass its
// ownership to AddADC.
HRESULT CTVXConfig::AddADCSteadyState(LONG index, LONG channel, BSTR mapTo, LONG minValid, LONG maxValid, LONG tol,
                                      LONG time, LONG count, LONG* pResult) {
  if (pResult) *pResult = 0;
  auto r = std::make_unique<ADCSteadyState>();
  try {
    r->MapTo = VirtualInputNumber(Text(mapTo));
  } catch (const CtlLookupError& e) {
    return Fail(E_FAIL, e.what());
  }
  r->Channel = static_cast<uint8_t>(channel);
  r->Type = 4;
  r->MinValid = static_cast<int16_t>(minValid);
  r->MaxValid = static_cast<int16_t>(maxValid);
  r->Tol = static_cast<int16_t>(tol);
  r->Time = static_cast<int16_t>(time);
  r->Count = static_cast<int16_t>(count);
  return Result(pResult, AddADC(index, std::move(r)));
}

// Render needs the CMemINI behind the COM object, so the object is asked for IVeldINIDocument; one
// that lacks this interface is refused with an error text, a null pointer without one.
HRESULT CTVXConfig::RenderConfiguration(IDispatch* ini) {
  if (ini == nullptr) return E_INVALIDARG;
  vm::com::ComPtr<IVeldINIDocument> doc;
  if (FAILED(ini->QueryInterface(IVeldINIDocument::kIid, doc.ReleaseAndGetVoidAddress())) || !doc) {
    return Fail(E_INVALIDARG, "RenderConfiguration needs an INI object of this library");
  }
  Render(doc->Document());
  return S_OK;
}

// There is no result argument here, so the HRESULT alone tells whether CCtlBase took the
// definition.
HRESULT CTVXConfig::AddInput(LONG index, BSTR desc, BSTR mapTo, BSTR tbBtn, BSTR onDesc, BSTR offDesc, LONG ignore,
                             LONG invert) {
  auto d = std::make_unique<InputDef>();
  try {
    d->MapTo = VirtualInputNumber(Text(mapTo));
  } catch (const CtlLookupError& e) {
    return Fail(E_FAIL, e.what());
  }
  d->Desc = Text(desc);
  d->TBBtn = Text(tbBtn);
  d->OnDesc = Text(onDesc);
  d->OffDesc = Text(offDesc);
  // Any nonzero flag is stored as 1, so a script's True, which arrives as -1, becomes 1.
  d->Ignore = ignore ? 1 : 0;
  d->Invert = invert ? 1 : 0;
  return CCtlBase::AddInput(index, std::move(d)) ? S_OK : E_INVALIDARG;
}

// An unreadable mapTo ends the call before anything is added.
HRESULT CTVXConfig::AddOutput(LONG index, BSTR desc, BSTR mapTo, BSTR tbBtn, BSTR onDesc, BSTR offDesc, LONG ignore,
                              LONG invert, LONG reset, BSTR controlInput) {
  auto d = std::make_unique<OutputDef>();
  try {
    d->MapTo = VirtualOutputNumber(Text(mapTo));
  } catch (const CtlLookupError& e) {
    return Fail(E_FAIL, e.what());
  }
  try {
    d->ControlInput = VirtualOutputNumber(Text(controlInput));
  } catch (const CtlLookupError&) {
    d->ControlInput = 0;  // an unreadable control input means none
  }
  d->Desc = Text(desc);
  d->TBBtn = Text(tbBtn);
  d->OnDesc = Text(onDesc);
  d->OffDesc = Text(offDesc);
  d->Ignore = ignore ? 1 : 0;
  d->Invert = invert ? 1 : 0;
  d->Reset = reset ? 1 : 0;
  return CCtlBase::AddOutput(index, std::move(d)) ? S_OK : E_INVALIDARG;
}

// Only the slot is checked; the mode is stored as given, and Render deals with negative ones.
HRESULT CTVXConfig::SetADCMode(LONG which, LONG mode) {
  if (which < 0 || which >= static_cast<LONG>(m_adcModes.size())) return E_INVALIDARG;
  m_adcModes[which] = mode;
  return S_OK;
}

HRESULT CTVXConfig::GetADCMode(LONG which, LONG* pMode) {
  if (which < 0 || which >= static_cast<LONG>(m_adcModes.size())) return E_INVALIDARG;
  return Out(pMode, m_adcModes[which]);
}

// Sets or clears all bits of the mask and leaves the others alone: with options 5, mask 4 and set
// 0, the options become 1.
HRESULT CTVXConfig::SetOptionFlag(LONG mask, LONG set) {
  if (set) {
    m_nOptions |= static_cast<uint32_t>(mask);
  } else {
    m_nOptions &= ~static_cast<uint32_t>(mask);
  }
  return S_OK;
}

// True as soon as one bit of the mask is set: options 4 with mask 6 gives VARIANT_TRUE.
HRESULT CTVXConfig::GetOptionFlag(LONG mask, VARIANT_BOOL* pVal) {
  return Out(pVal, (m_nOptions & static_cast<uint32_t>(mask)) ? VARIANT_TRUE : VARIANT_FALSE);
}

// Works on a separate word, m_nExtraFlags, with the same mask rules as SetOptionFlag.
HRESULT CTVXConfig::SetExtraFlag(LONG mask, LONG set) {
  if (set) {
    m_nExtraFlags |= static_cast<uint32_t>(mask);
  } else {
    m_nExtraFlags &= ~static_cast<uint32_t>(mask);
  }
  return S_OK;
}

HRESULT CTVXConfig::GetExtraFlag(LONG mask, VARIANT_BOOL* pVal) {
  return Out(pVal, (m_nExtraFlags & static_cast<uint32_t>(mask)) ? VARIANT_TRUE : VARIANT_FALSE);
}

// The whole list goes to CCtlBase, and a refusal is reported with the same text as a bad input
// name.
HRESULT CTVXConfig::SetInputActiveLow(BSTR list, LONG set) {
  if (!CCtlBase::SetInputActiveLow(Text(list), set != 0)) return Fail(E_INVALIDARG, "Invalid VirtualInput Name!");
  return S_OK;
}

HRESULT CTVXConfig::SetOutputActiveLow(BSTR list, LONG set) {
  if (!CCtlBase::SetOutputActiveLow(Text(list), set != 0)) return Fail(E_INVALIDARG, "Invalid VirtualOutput Name!");
  return S_OK;
}

// Returns the number as text, not the name that was set: after "Probe" it reads "118", and with no
// input set it reads "-1".
HRESULT CTVXConfig::get_DefaultErrorInput(BSTR* pVal) { return Out(pVal, std::to_string(m_nDefaultErrorInput)); }

HRESULT CTVXConfig::put_DefaultErrorInput(BSTR newVal) {
  const std::string name = Text(newVal);
  // Has to come before the lookup, which would turn an empty name into input 0 instead of none.
  if (name.empty()) {
    m_nDefaultErrorInput = -1;
    return S_OK;
  }
  try {
    // The lookup throws before the assignment, so a bad name leaves the previous setting in place.
    m_nDefaultErrorInput = VirtualInputNumber(name);
  } catch (const CtlLookupError& e) {
    return Fail(E_FAIL, e.what());
  }
  return S_OK;
}

HRESULT CTVXConfig::GetTVXAxis(LONG axis, IDispatch** ppAxis) {
  if (ppAxis == nullptr) return E_POINTER;
  *ppAxis = nullptr;
  if (axis < 0 || axis >= kTuningSlots) return E_INVALIDARG;
  // The axis object works on the tuning record that m_tuning goes on owning, so it is given this
  // object's unknown along with the bare pointer.
  auto obj = vm::com::MakeObject<CTVXAxis>(m_tuning[axis].get(), GetUnknown());
  *ppAxis = static_cast<ITVXAxis*>(obj.Get());
  (*ppAxis)->AddRef();
  // The caller holds its own reference from the AddRef above and has to release it; the local one
  // ends with this scope.
  return S_OK;
}

// Inputs and outputs have separate slots, so an IN8 and an OUT8 can share an index, while INOUT24
// fills both: index 2 and node 5 put 5 into both maps and 8 into both types. A later call for the
// same slot replaces the earlier one.
HRESULT CTVXConfig::AddCANModule(BSTR type, LONG index, LONG node) {
  using ctl_detail::EqualsNoCase;
  const std::string name = Text(type);
  int code = 0;
  if (EqualsNoCase(name, "IN8")) {
    code = 1;
  } else if (EqualsNoCase(name, "OUT8")) {
    code = 2;
  } else if (EqualsNoCase(name, "RELAY8")) {
    code = 3;
  } else if (EqualsNoCase(name, "INOUT24")) {
    code = 8;
  } else {
    ShowLibraryMessage("Unknown CAN Module Type: " + name);
    return E_INVALIDARG;
  }
  // The maps have four slots each. The type is checked first, so when both are wrong only the type
  // is reported.
  if (index < 0 || index > 3) {
    ShowLibraryMessage("Invalid CAN Node Index (" + std::to_string(index) + ")");
    return E_INVALIDARG;
  }
  if (code == 1 || code == 8) {
    m_canInMap[index] = static_cast<uint8_t>(node);
    m_canInType[index] = static_cast<uint8_t>(code);
  }
  // Everything except IN8 (code 1) has outputs, INOUT24 included.
  if (code != 1) {
    m_canOutMap[index] = static_cast<uint8_t>(node);
    m_canOutType[index] = static_cast<uint8_t>(code);
  }
  return S_OK;
}

HRESULT CTVXConfig::get_AxesDefined(LONG* pCount) { return Out(pCount, AxesDefined()); }

}  // namespace vmkcfg
