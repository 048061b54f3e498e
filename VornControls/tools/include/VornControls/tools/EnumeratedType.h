#pragma once
// The pairs of an enumerated argument or value: a number and the text shown for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm::vorn {

struct CEnumValue {
    std::string text;
    int32_t value = 0;
};

// The ordered pairs of one enumeration.
class CEnumeratedType {
public:
    // Appends the pairs of an enumeration text: pairs of a number and a text, separated by ';'.
    // Leading double quotes are skipped; a pair without digits takes 0; ':' and blanks that lead a
    // text are dropped, and so are the double quotes that end the last one. "0: Off;1: On" and
    // "\"0: Off;1: On\"" both give (0, Off) and (1, On); "Off;On" gives (0, Off) and (0, On).
    void Parse(std::string_view text);

    // The text of the first pair with the value; false when no pair has it.
    bool LookupText(int32_t value, std::string& text) const;
    // The position of the first pair with the value; the number of pairs when none has it.
    std::size_t IndexOf(int32_t value) const;

    std::size_t GetSize() const { return m_pairs.size(); }
    bool IsEmpty() const { return m_pairs.empty(); }
    const CEnumValue& operator[](std::size_t index) const { return m_pairs[index]; }
    void RemoveAll() { m_pairs.clear(); }

private:
    std::vector<CEnumValue> m_pairs;
};

}  // namespace vm::vorn
