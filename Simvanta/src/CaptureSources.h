#pragma once
// The quantities that the data capture records and the sentinels watch: one table of sources,
// each a code with a parameter (an axis, channel, bank, element or point number). Selecting a
// source checks its parameter and fixes how its word is sampled; a sample looks the object up
// again, so a source whose object went away samples nothing rather than stale memory.
#include <cstdint>

namespace vm::simvanta::capture {

inline constexpr uint16_t kErrAxisRange = 2;
inline constexpr uint16_t kErrValue = 3;
inline constexpr uint16_t kErrChannel = 4;
inline constexpr uint16_t kErrBank = 213;

// A keyword's argument word as the signed value it carries.
inline int32_t AsInt(uint32_t w) { return static_cast<int32_t>(w); }

// How a sampled word reads: a float, the word AND the mask as an integer, the masked word taken
// as a float, or 1 when the masked word is not 0.
enum class SampleKind : int32_t { Float = 0, Integer = 1, FloatPattern = 2, Boolean = 3 };

struct SampleDescriptor {
    int16_t code = 0;  // 0: nothing to sample
    int16_t parameter = 0;
    SampleKind kind = SampleKind::Float;
    uint32_t mask = 0xFFFFFFFFu;

    float asFloat(uint32_t word) const;
    int32_t asInteger(uint32_t word) const;
};

// The name text of a code ("%d" standing for the parameter): "" for code 0, "Unknown" for a code
// the table lacks.
const char* SourceName(int code);
// Whether a code may be selected (0 included; the codes that are only named may not).
bool Selectable(int code);
// The descriptor of a selectable code with no parameter check (a sentinel keeps a source whose
// parameter is not yet valid: its samples fail until it is).
SampleDescriptor Describe(int code, int parameter);
// Checks the parameter and fills the descriptor: 3 for a code that cannot be selected, else the
// parameter check's code (axis 2; channels, elements and points 4; banks 213).
uint16_t Select(int code, int parameter, SampleDescriptor* out);
// The source's present word; false when its object no longer exists.
bool TakeSample(const SampleDescriptor& d, uint32_t* word);

// The factor that turns samples into user units, and whether the result is clamped to -100 ...
// 100; and the factor that turns a threshold in user units into the sampled unit.
float ReadBackFactor(int code, int parameter, bool* clamp);
float TriggerScale(int code, int parameter);

}  // namespace vm::simvanta::capture
