/*
 * Serves the compiler's options through AccessOption, whose selector word carries an option id
 * with a read flag and a copy flag. Writes go on to WriteOption, which checks the range, adjusts
 * some values and passes side effects to diagnostics_, transform_ and the compatibility presets.
 * Values live in two sets, copy_ and persistent_, except the transformation codes, which
 * transform_ holds.
 */
#include <sstream>

#include "VornCompiler/Compiler.h"

namespace vm::compiler {

namespace {

// Presets of "Compatibility mode", by option id.
constexpr int32_t kPresetIds[] = {6, 10, 11, 27, 29, 30, 49, 23, 25, 42, 50, 51, 52};
// values[i] belongs to the option kPresetIds[i], so both lists must keep the same order: mode 5000
// gives id 42, tenth in the list, the value 2.
struct Presets {
  int32_t mode;
  int32_t values[std::size(kPresetIds)];
};
constexpr Presets kPresets[] = {
    {5000, {0, 0, 1, 1, 0, 0, 0, 1, 0, 2, 0, 1, 0}},
    {5400, {1, 0, 1, 1, 0, 0, 0, 1, 1, 2, 0, 1, 1}},
    {5500, {1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1}},
    {6000, {1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1}},
};

}  // namespace

// Writes the slots directly, without WriteOption's range checks; a mode that has no row changes
// nothing.
void CCompiler::ApplyCompatibilityPresets(OptionSet& set, int32_t mode) {
  for (const Presets& p : kPresets) {
    if (p.mode != mode) continue;
    for (size_t i = 0; i < std::size(kPresetIds); ++i) set[static_cast<size_t>(kPresetIds[i])] = p.values[i];
  }
}

int32_t CCompiler::WriteOption(const OptionDescriptor& option, OptionSet& set, int32_t value) {
  const int32_t id = option.id;
  // The codes travel packed, the float code in the high half: 0x00040000 is integer code 0 and
  // float code 4.
  if (id == opt::DataTransformationCodes) {
    const int32_t integerCode = value & 0xFFFF;
    const int32_t floatCode = static_cast<int32_t>(static_cast<uint32_t>(value) >> 16);
    return transform_.SetCodes(integerCode, floatCode) ? 0 : 1;
  }
  if (!OptionValueInRange(option.range, value)) return 1;
  int32_t& slot = set[static_cast<size_t>(id)];
  if (option.kind == OptionKind::Bool) {
    slot = value == 1 ? 1 : 0;
  } else if (id == opt::HashInitialSize) {
    // Smallest prime not below value: 6 becomes 7, and 7 stays.
    slot = NextPrimeAfter(value - 1);
  } else if (id == opt::HashMaximumSize) {
    // GrownBucketCount applies a maximum only above zero, so -1 means no cap.
    if (value == 0) {
      slot = -1;
    } else {
      // Steps n down until the prime after it fits: for 10, n of 9, 8 and 7 give 11, then 6 gives
      // 7.
      int32_t n = value - 1;
      int32_t prime = NextPrimeAfter(n);
      while (prime > value) prime = NextPrimeAfter(--n);
      slot = prime;
    }
  } else {
    slot = value;
  }
  if (id == opt::MaxErrors) diagnostics_.SetErrorLimit(value);
  // Overwrites the preset options, so individual choices have to be written after the mode.
  if (id == opt::CompatibilityMode) ApplyCompatibilityPresets(set, value);
  return 0;
}

// Returns 0 when done, 1 for a refused value, 2 for a null pointer, -1 for InitialiseStatically
// and -2 for an unknown id.
int32_t CCompiler::AccessOption(uint32_t selector, int32_t* value) {
  const int32_t id = static_cast<int32_t>(selector & kOptionIdMask);
  if (id == opt::ReloadPlatformOptions) {
    LoadPlatformOptions(false);
    return 0;
  }
  if (id == opt::InitialiseStatically) return -1;
  const OptionDescriptor* option = FindOption(id);
  if (option == nullptr) return -2;
  if (value == nullptr) return 2;
  // An option with engine storage ignores the copy flag and uses persistent_.
  const bool toCopy = (selector & kOptionCopy) != 0 && option->storage == OptionStorage::Copy;
  OptionSet& set = toCopy ? copy_ : persistent_;
  if ((selector & kOptionRead) != 0) {
    if (id == opt::MaxErrors) {
      *value = diagnostics_.ErrorLimit();
    } else if (id == opt::DataTransformationCodes) {
      *value = (transform_.FloatCode() << 16) | transform_.IntegerCode();
    } else {
      *value = set[static_cast<size_t>(id)];
    }
    return 0;
  }
  return WriteOption(*option, set, *value);
}

int32_t CCompiler::Option(int32_t id) const {
  if (id < 0 || id >= opt::IdCount) return 0;
  if (id == opt::DataTransformationCodes) return (transform_.FloatCode() << 16) | transform_.IntegerCode();
  const OptionDescriptor* option = FindOption(id);
  const bool copied = option != nullptr && option->storage == OptionStorage::Copy;
  return (copied ? copy_ : persistent_)[static_cast<size_t>(id)];
}

std::string CCompiler::GetOptionList() {
  std::ostringstream out;
  for (const OptionDescriptor& option : OptionTable()) {
    if (option.category == 0 || option.category == kPlatformCategory) continue;
    int32_t value = 0;
    AccessOption(kOptionRead | static_cast<uint32_t>(option.id), &value);
    out << option.name << ';' << OptionKindName(option.kind) << ';' << option.range << ';'
        << option.defaultValue << ';' << value << ';' << OptionCategoryName(option.category) << ':';
  }
  return out.str();
}

CScopedOption::CScopedOption(CCompiler& engine, int32_t id, int32_t value)
    : engine_(engine), id_(id), saved_(engine.Option(id)) {
  engine_.AccessOption(static_cast<uint32_t>(id_), &value);
}

CScopedOption::~CScopedOption() { engine_.AccessOption(static_cast<uint32_t>(id_), &saved_); }

}  // namespace vm::compiler
