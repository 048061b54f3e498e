#pragma once
#include <array>
#include <cstdint>

namespace vm::vxl {

// The time-out in milliseconds that an ICM transaction hands its transport for each keyword
// (0: the transport's own default). Built-in values, overridden by the per-machine registry values
// of "Software\Zelvane\Timeout", each named by its keyword number in decimal.
class CTimeouts {
public:
    static constexpr int kEntries = 1223;

    // The built-in table with the registry's overrides, read now.
    CTimeouts();

    // The process's table, read once on first use and never changed afterwards.
    static const CTimeouts& Instance();

    // 0 for a keyword outside 0 to 1222.
    uint32_t get(int32_t keyword) const;

private:
    void readRegistry();
    std::array<uint32_t, kEntries> m_table{};
};

}  // namespace vm::vxl
