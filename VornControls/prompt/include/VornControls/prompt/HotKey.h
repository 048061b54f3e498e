#pragma once
// The command prompt's twelve macros: each runs a few lines of code or a program file when its hot
// key is pressed in the prompt. Stored in the control module's per-user profile.
#include <array>
#include <string>
#include <string_view>

namespace vm::vorn {

// Names of the virtual-key codes a hot key can show ("Backspace", "F5", "A", ...); empty for the
// others. One table for the process.
class CKeyCodeMap {
public:
    static const CKeyCodeMap& Instance();
    const std::string& Name(int code) const;
    // The first code with this name, searched from 0; -1 when none.
    int Find(std::string_view name) const;

private:
    CKeyCodeMap();
    std::array<std::string, 256> m_names;
};

struct CHotKey {
    std::string text;  // "Ctrl+", "Alt+", "Shift+" as set, then the key's name
    int key = 0;       // virtual-key code or character; 0: no hot key
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool virtualKey = true;
    std::string file;
    bool executeCode = true;
    std::string code;

    // Reads a display text back into the key and its modifiers, and rebuilds the text.
    void Parse(std::string_view display);
    // The display text from the flags and the key's name.
    void BuildText(std::string_view name);
    // Makes the hot key from a key press: a named virtual key, else its character (0: none).
    void FromKeyPress(int virtualKeyCode, int character, bool shiftDown, bool ctrlDown, bool altDown);
    // Whether a key press runs this macro.
    bool Matches(int virtualKeyCode, int character, bool shiftDown, bool ctrlDown, bool altDown) const;
};

inline constexpr int kMacroCount = 12;

class CMacroArray {
public:
    CHotKey& operator[](int index) { return m_macros.at(static_cast<size_t>(index)); }
    const CHotKey& operator[](int index) const { return m_macros.at(static_cast<size_t>(index)); }
    int GetSize() const { return kMacroCount; }

    // The profile "VornControls": sections "Macro1" to "Macro12".
    void Load();
    bool Save() const;
    // The registry key of the profile's sections.
    static std::string ProfileKey();

private:
    std::array<CHotKey, kMacroCount> m_macros;
};

// The folder last chosen for a macro's file ("Macro", "RecentPath").
std::string RecentMacroPath();
bool SetRecentMacroPath(std::string_view folder);

}  // namespace vm::vorn
