#pragma once
// The release a system file's name tells: "Drive Build 1234 Beta SP2.msx" is the product Drive,
// build 1234, the variant "Beta " and service pack 2.
#include <cstdint>
#include <string>

namespace vm::vorn {

struct SystemFileRelease {
    std::string name;
    int32_t build = 0;
    std::string variant;
    int32_t servicePack = 0;  // 0: none
};

class CZLVSystemFileString {
public:
    explicit CZLVSystemFileString(std::string text = {}) : m_text(std::move(text)) {}
    virtual ~CZLVSystemFileString() = default;

    const std::string& GetString() const { return m_text; }

    // Rewrites the name in place: the folder before "Build" goes, the text from the first '.' on goes,
    // and every '/' left. False (unchanged) when the name is empty or lacks "Build" in this case.
    bool Normalize();
    // Normalizes, then splits at "build" in any case: the product before it (trailing blanks
    // dropped), the build number of the digits after it, the variant after them (leading blanks
    // dropped) and, after an "sp" in any case in the variant, the service pack.
    bool Parse(SystemFileRelease& release);
    // Both names parse to the same product and variant (without regard to case).
    bool SameRelease(const std::string& other) const;

    // "%s Build %d", then a blank and the variant when there is one, then " SP%d" when above 0.
    static std::string FormatRelease(const SystemFileRelease& release);
    // The variant, or "None" when it is empty.
    static std::string VariantOrNone(const SystemFileRelease& release);

private:
    std::string m_text;
};

}  // namespace vm::vorn
