/*
 * Collects a controller's axes, tuning, input and output maps and analogue inputs in fixed slots,
 * then writes them as INI sections. The Add, Configure and Map methods check and store: a refused
 * slot gives false, an unknown name or type throws CtlLookupError. Map entries share one rule,
 * that 0 means unmapped, which is why digital numbers are stored plus 1 and MapLines can skip
 * zeros. Render comes last and also changes the object, because it packs the tuning records.
 */
#include "VMKCfgCtl/CtlBase.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "VMKCfgCtl/INIAccess.h"
#include "VMKCfgCtl/MemINI.h"

namespace vmkcfg {

namespace ctl_detail {

// Base 0 lets the text choose: "12" is 12, "0x1F" is 31 and "010" is octal 8. Text after the
// number is ignored, and `end` tells how much was used. Without a number it returns false with
// `end` 0 and `value` untouched. A number too big for 64 bits saturates with all bits set and so
// arrives as -1.
bool ReadInteger(const std::string& text, long long& value, size_t& end) {
  const char* begin = text.c_str();
  char* stop = nullptr;
  errno = 0;
  // Read unsigned so 0xFFFFFFFF-style values keep their bits; a leading minus negates.
  const unsigned long long u = std::strtoull(begin, &stop, 0);
  end = static_cast<size_t>(stop - begin);
  if (stop == begin) return false;
  value = static_cast<long long>(u);
  return true;
}

// Both strings must end together, so "DIGI" does not match "DIGITAL". The casts are needed because
// tolower is undefined for negative char values.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass only measures, on a copy, because a va_list cannot be reused once
// it has been read. The second pass writes its NUL over the string's own terminator, hence size()
// + 1. A format error yields an empty string.
std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

// The unsigned value of text with automatic base + 1 when it begins with a digit.
int DigitValue(const std::string& text, const char* error) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) throw CtlLookupError(error);
  long long v = 0;
  size_t end = 0;
  ReadInteger(text, v, end);
  // Adding 1 keeps number 0 apart from an unmapped entry: "0" gives 1, "3" gives 4 and "0x10"
  // gives 17.
  return static_cast<int>(static_cast<uint32_t>(v)) + 1;
}

// The value of text read as a number with automatic base; 0 when it holds none.
int LiteralValue(const std::string& text) {
  long long v = 0;
  size_t end = 0;
  if (!ReadInteger(text, v, end)) return 0;
  // Keeps the low 32 bits, so "0xFFFFFFFF" becomes -1. Nothing is added here, so literal "3" and
  // digital "2" both store 3.
  return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

}  // namespace ctl_detail

using ctl_detail::EqualsNoCase;
using ctl_detail::Format;

CCtlBase::CCtlBase() = default;
CCtlBase::~CCtlBase() = default;

int CCtlBase::MapType(const std::string& type) const {
  if (EqualsNoCase(type, "DIGITAL")) return kMapDigital;
  if (EqualsNoCase(type, "LITERAL")) return kMapLiteral;
  if (EqualsNoCase(type, "LOGICAL")) return kMapLogical;
  throw CtlLookupError("Invalid MapTo Type!");
}

int CCtlBase::InputValue(const std::string& text) const {
  return ctl_detail::DigitValue(text, "Invalid InputValue Type");
}

int CCtlBase::InputMapValue(int type, const std::string& text) const {
  switch (type) {
    case kMapDigital:
      return InputValue(text);
    case kMapLiteral:
      return ctl_detail::LiteralValue(text);
    case kMapLogical:
      // Any text other than TRUE, an empty one included, counts as false. Both results are
      // negative and so differ from 0, the unmapped value.
      return EqualsNoCase(text, "TRUE") ? -1 : -2;
    default:
      return 0;
  }
}

int CCtlBase::OutputValue(const std::string& text) const {
  return ctl_detail::DigitValue(text, "Invalid OutputValue Type");
}

int CCtlBase::OutputMapValue(int type, const std::string& text) const {
  switch (type) {
    case kMapDigital:
      return OutputValue(text);
    case kMapLiteral:
      return ctl_detail::LiteralValue(text);
    // There is no logical case for outputs, so that type ends here and leaves the entry unmapped.
    default:
      return 0;
  }
}

// A filled slot is refused, not replaced, so the first definition of an axis stays.
bool CCtlBase::AddAxisEx(int index, char id, double maxFeed, double stroke, double softLimRange,
                         int32_t homeNegDir) {
  if (index < 0 || index >= kAxisSlots || m_axes[index]) return false;
  auto axis = std::make_unique<AxisLimits>();
  axis->ID = id;
  axis->MaxFeed = maxFeed;
  axis->Stroke = stroke;
  axis->SoftLimRange = softLimRange;
  axis->HomeNegDir = homeNegDir ? 1 : 0;
  m_axes[index] = std::move(axis);
  return true;
}

// Each slot can be filled once. Slots below kAxisSlots need their axis first, because the home
// input depends on its HomeNegDir; higher slots take tuning without an axis.
bool CCtlBase::ConfigureAxis(int index, const AxisTuning& tuning) {
  if (index < 0 || index >= kTuningSlots || m_tuning[index]) return false;
  if (index < kAxisSlots && !m_axes[index]) return false;
  m_tuning[index] = std::make_unique<AxisTuning>(tuning);
  if (index < kAxisSlots) {
    // The limit and home inputs of the first four axes (XLimNeg, XLimPos, XHome ...).
    m_inMap[96 + index] = tuning.NegLim + 1;
    m_inMap[104 + index] = tuning.PosLim + 1;
    // Home shares the limit input on the homing side. For index 1 with NegLim 4, PosLim 5 and
    // HomeNegDir set, entry 97 becomes 5, entry 105 becomes 6 and entry 101 becomes 5. A limit of
    // -1 gives 0, unmapped. Earlier mappings of these entries are overwritten.
    m_inMap[100 + index] = (m_axes[index]->HomeNegDir ? tuning.NegLim : tuning.PosLim) + 1;
  }
  return true;
}

void CCtlBase::MapInput(const std::string& name, const std::string& type, const std::string& value) {
  const int n = VirtualInputNumber(name);
  if (n < 0 || n >= kMapSize) throw CtlLookupError("Invalid VirtualInput Name!");
  // A lookup that throws does so before the assignment, so the old entry survives. Mapping the
  // same name again replaces it.
  m_inMap[n] = InputMapValue(MapType(type), value);
}

void CCtlBase::MapOutput(const std::string& name, const std::string& type, const std::string& value) {
  const int n = VirtualOutputNumber(name);
  if (n < 0 || n >= kMapSize) throw CtlLookupError("Invalid VirtualOutput Name!");
  m_outMap[n] = OutputMapValue(MapType(type), value);
}

// `index` is a wish: when it is taken, the search starts over at slot 0. With slots 0 and 2
// filled, a record for 2 lands in 1. When it returns false, the record is destroyed with the
// parameter.
bool CCtlBase::AddADC(int index, std::unique_ptr<ADCRaw> record) {
  if (index < 0 || index >= kAdcSlots) return false;
  if (m_adc[index]) {
    index = -1;
    for (int i = 0; i < kAdcSlots; ++i) {
      if (!m_adc[i]) {
        index = i;
        break;
      }
    }
    if (index < 0) return false;
  }
  m_adc[index] = std::move(record);
  return true;
}

namespace ctl_detail {
// Unlike AddADC, this searches only upwards from `index`: with 5 taken and 6 free the definition
// lands in 6, but free slots below 5 are not tried.
template <class T>
bool PlaceFromIndex(std::array<std::unique_ptr<T>, kIoSlots>& slots, int index, std::unique_ptr<T> def) {
  if (index < 0 || index >= kIoSlots) return false;
  for (int i = index; i < kIoSlots; ++i) {
    if (!slots[i]) {
      slots[i] = std::move(def);
      return true;
    }
  }
  return false;
}
}  // namespace ctl_detail

bool CCtlBase::AddInput(int index, std::unique_ptr<InputDef> def) {
  return ctl_detail::PlaceFromIndex(m_inputs, index, std::move(def));
}

bool CCtlBase::AddOutput(int index, std::unique_ptr<OutputDef> def) {
  return ctl_detail::PlaceFromIndex(m_outputs, index, std::move(def));
}

// A clear bit means active low, so `set` clears bits: "1,3" collects 0xA and removes those two
// bits. Every non-digit only separates, so "1-3" names 1 and 3, not a range. An empty list
// succeeds and changes nothing.
bool CCtlBase::SetActiveLow(uint64_t& mask, const std::string& list, bool set) {
  if (EqualsNoCase(list, "ALL")) {
    mask = set ? 0 : ~uint64_t{0};
    return true;
  }
  // Every number is checked before the mask changes, so a bad list changes nothing.
  uint64_t bits = 0;
  size_t i = 0;
  while (i < list.size()) {
    if (!std::isdigit(static_cast<unsigned char>(list[i]))) {
      ++i;
      continue;
    }
    long long v = 0;
    size_t end = 0;
    ctl_detail::ReadInteger(list.substr(i), v, end);
    if (end == 0) end = 1;
    // Shifting a 64-bit value by 64 or more is undefined, so the range check must come before the
    // shift.
    if (v < 0 || v > 63) return false;
    bits |= uint64_t{1} << v;
    i += end;
  }
  if (set) {
    mask &= ~bits;
  } else {
    mask |= bits;
  }
  return true;
}

// Counts tuning records, not axes: an axis that was added but not configured is missing here,
// though Render includes it in NumAxes.
int CCtlBase::AxesDefined() const {
  int n = 0;
  for (const auto& t : m_tuning) n += t ? 1 : 0;
  return n;
}

// Each line reads "start count values...". A run may hold up to three zeros in a row; a fourth
// ends it at its last non-zero value. With size 10 and 5, 7 and 9 at positions 1, 4 and 9, the
// lines are "1 4 5 0 0 7" and "9 1 9". An all-zero map gives no lines.
std::vector<std::pair<std::string, std::string>> MapLines(const int32_t* values, int size, const std::string& prefix) {
  std::vector<std::pair<std::string, std::string>> lines;
  int k = 0;
  int i = 0;
  while (i < size) {
    if (values[i] == 0) {
      ++i;
      continue;
    }
    const int start = i;
    int last = i;
    int zeros = 0;
    int j = i + 1;
    for (; j < size; ++j) {
      if (values[j] != 0) {
        last = j;
        zeros = 0;
      } else if (++zeros == 4) {
        break;
      }
    }
    // A run that reaches the end of the map ends there, zeros included.
    const int end = j >= size ? size - 1 : last;
    std::string text = Format("%d %d", start, end - start + 1);
    for (int p = start; p <= end; ++p) {
      const int32_t v = values[p];
      // Small negatives such as the logical -1 and -2 stay decimal; -6 is written as 0xfffffffa.
      text += v < -5 ? Format(" 0x%08x", static_cast<uint32_t>(v)) : Format(" %ld", static_cast<long>(v));
    }
    lines.emplace_back(Format("%s%d", prefix.c_str(), k++), std::move(text));
    i = end + 1;
  }
  return lines;
}

namespace ctl_detail {

void Put(INISection& section, const std::string& name, const std::string& text) {
  WriteValue(section, name, text, kStateChanged);
}

// A blank-separated list of one field over the packed tuning records.
template <class F>
std::string TuningList(const std::array<std::unique_ptr<AxisTuning>, kTuningSlots>& tuning, F field) {
  std::string out;
  for (const auto& t : tuning) {
    // Stops at the first empty slot, so the records must be packed beforehand or those after a gap
    // would be lost.
    if (!t) break;
    if (!out.empty()) out += ' ';
    out += field(*t);
  }
  return out;
}

}  // namespace ctl_detail

void CCtlBase::Render(CMemINI& ini) {
  using ctl_detail::Put;
  // 1. Axes, numbered over the filled slots.
  int numAxes = 0;
  // Section numbers close the gaps: axes in slots 0 and 2 become Axis0 and Axis1. Inputs, outputs
  // and analogue inputs keep their slot numbers instead.
  for (const auto& axis : m_axes) {
    if (!axis) continue;
    INISection& s = *SectionForWrite(ini, Format("Axis%d", numAxes++));
    Put(s, "ID", axis->ID != '\0' ? std::string(1, axis->ID) : std::string());
    Put(s, "HomeNegDir", Format("%ld", axis->HomeNegDir ? 1L : 0L));
    Put(s, "Stroke", Format("%g", axis->Stroke));
    if (axis->MaxFeed != 0) Put(s, "MaxFeed", Format("%g", axis->MaxFeed));
    const double r = axis->SoftLimRange;
    double neg = 0, pos = 0;
    // With stroke 20, a range of -0.5 gives limits -0.5 and 19.5. A range of 0.5 gives 0 and 0.5
    // when homing negative, else -0.5 and 0.
    if (r < 0) {
      neg = r;
      pos = axis->Stroke + r;
    } else if (axis->HomeNegDir) {
      neg = 0;
      pos = r;
    } else {
      neg = -r;
      pos = 0;
    }
    Put(s, "SoftLimNeg", Format("%g", neg));
    Put(s, "SoftLimPos", Format("%g", pos));
  }
  // 2., 3. Inputs and outputs by slot.
  auto putIo = [](INISection& s, const InputDef& d) {
    Put(s, "Desc", d.Desc);
    Put(s, "MapTo", Format("%ld", static_cast<long>(d.MapTo)));
    if (!d.TBBtn.empty()) Put(s, "TBBtn", d.TBBtn);
    if (!d.OnDesc.empty()) Put(s, "OnDesc", d.OnDesc);
    if (!d.OffDesc.empty()) Put(s, "OffDesc", d.OffDesc);
    if (d.Ignore) Put(s, "Ignore", "1");
    if (d.Invert) Put(s, "Invert", "1");
  };
  for (int n = 0; n < kIoSlots; ++n) {
    if (m_inputs[n]) putIo(*SectionForWrite(ini, Format("Input%d", n)), *m_inputs[n]);
  }
  for (int n = 0; n < kIoSlots; ++n) {
    if (!m_outputs[n]) continue;
    INISection& s = *SectionForWrite(ini, Format("Output%d", n));
    putIo(s, *m_outputs[n]);
    if (m_outputs[n]->Reset) Put(s, "Reset", "1");
    if (m_outputs[n]->ControlInput != 0) Put(s, "ControlInput", Format("%ld", static_cast<long>(m_outputs[n]->ControlInput)));
  }
  // 4. Settings.
  {
    INISection& s = *SectionForWrite(ini, "Settings");
    Put(s, "NumAxes", Format("%ld", static_cast<long>(numAxes)));
    Put(s, "Options", Format("0x%lx", static_cast<unsigned long>(m_nOptions)));
    Put(s, "ExtraFlags", Format("0x%lx", static_cast<unsigned long>(m_nExtraFlags)));
  }
  // 5. Map lines and active levels.
  {
    INISection& s = *SectionForWrite(ini, m_strMapSection);
    for (auto& [name, text] : MapLines(m_inMap.data(), kMapSize, "InMap")) Put(s, name, text);
    for (auto& [name, text] : MapLines(m_outMap.data(), kMapSize, "OutMap")) Put(s, name, text);
    Put(s, "ActiveInLevel", Format("0x%" PRIx64, m_activeInLevel));
    Put(s, "ActiveOutLevel", Format("0x%" PRIx64, m_activeOutLevel));
  }
  // 6. Analogue inputs by slot.
  for (int n = 0; n < kAdcSlots; ++n) {
    const ADCRaw* adc = m_adc[n].get();
    if (!adc) continue;
    INISection& s = *SectionForWrite(ini, Format("ADCMap%d", n));
    auto num = [](long v) { return Format("%ld", v); };
    Put(s, "Channel", num(adc->Channel));
    Put(s, "Type", num(adc->Type));
    Put(s, "MapTo", num(adc->MapTo));
    // A record of none of the three derived types gets only the common Channel, Type and MapTo
    // values.
    if (auto* f = dynamic_cast<const ADCFiltered*>(adc)) {
      Put(s, "FMin", num(f->Min));
      Put(s, "FMax", num(f->Max));
      Put(s, "FDiv", num(f->Div));
      Put(s, "FDeadband", num(f->Deadband));
      Put(s, "FOrigin", num(f->Origin));
      Put(s, "FRange", num(f->Range));
    } else if (auto* b = dynamic_cast<const ADCBinary*>(adc)) {
      Put(s, "BMaxOff", num(b->MaxOff));
      Put(s, "BMinOn", num(b->MinOn));
    } else if (auto* st = dynamic_cast<const ADCSteadyState*>(adc)) {
      Put(s, "SMinValid", num(st->MinValid));
      Put(s, "SMaxValid", num(st->MaxValid));
      Put(s, "STol", num(st->Tol));
      Put(s, "STime", num(st->Time));
      Put(s, "SCount", num(st->Count));
    }
  }
  // 7. Tuning lists over the packed records.
  {
    int to = 0;
    for (int from = 0; from < kTuningSlots; ++from) {
      if (!m_tuning[from]) continue;
      // Keeps the order while closing gaps: records in slots 0, 2 and 3 end up in 0, 1 and 2. Slot
      // 3 is then empty, and ConfigureAxis would accept it again.
      if (from != to) m_tuning[to] = std::move(m_tuning[from]);
      ++to;
    }
    INISection& s = *SectionForWrite(ini, "TVXConfig");
    using ctl_detail::TuningList;
    auto g = [](double v) { return Format("%g", v); };
    // Position n in each of these lists belongs to the same record, and AxisMap ties it to its
    // TVXIndex. The character arithmetic yields a digit only for 0 to 9.
    Put(s, "AxisMap", TuningList(m_tuning, [](const AxisTuning& t) { return std::string(1, char('0' + t.TVXIndex)); }));
    Put(s, "SPU", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.SPU); }));
    Put(s, "KP", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.KP); }));
    Put(s, "KI", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.KI); }));
    Put(s, "KD", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.KD); }));
    Put(s, "KV", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.KV); }));
    Put(s, "KVFF", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.KVFF); }));
    Put(s, "IntRange", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.IntRange); }));
    Put(s, "Accel", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.Accel); }));
    Put(s, "Decel", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.Decel); }));
    Put(s, "FollowErr", TuningList(m_tuning, [&](const AxisTuning& t) { return g(t.FollowErr); }));
  }
}

}  // namespace vmkcfg
