/*
 * Turns key presses and saved texts such as "Ctrl+F5" into hot keys, and keeps the command line
 * macros that use them in the current user's registry. CHotKey uses the shared CKeyCodeMap in both
 * directions: code to name when a key is pressed, name to code when a text is parsed. Both paths
 * end in BuildText, so the text has one form. CMacroArray saves only that text for the key, and
 * Load rebuilds code and modifier flags from it through Parse.
 */
#include "VornControls/prompt/HotKey.h"

#include "platform/profile/Registry.h"

namespace vm::vorn {

namespace {

using profile::Hive;
using profile::RegKey;

constexpr char kProfileKey[] = "Software\\VornControls\\VornControls";

std::string SectionKey(std::string_view section) { return std::string(kProfileKey) + "\\" + std::string(section); }

}  // namespace

const CKeyCodeMap& CKeyCodeMap::Instance() {
    static const CKeyCodeMap map;
    return map;
}

CKeyCodeMap::CKeyCodeMap() {
    m_names[8] = "Backspace";
    m_names[9] = "Tab";
    m_names[27] = "Esc";
    m_names[33] = "Page Up";
    m_names[34] = "Page Down";
    m_names[35] = "End";
    m_names[36] = "Home";
    m_names[45] = "Insert";
    m_names[46] = "Delete";
    // Digits and capital letters have key codes equal to their character codes: "7" is 55 in both.
    for (int c = '0'; c <= '9'; ++c) m_names[static_cast<size_t>(c)] = std::string(1, static_cast<char>(c));
    for (int c = 'A'; c <= 'Z'; ++c) m_names[static_cast<size_t>(c)] = std::string(1, static_cast<char>(c));
    for (int f = 1; f <= 24; ++f) m_names[static_cast<size_t>(111 + f)] = "F" + std::to_string(f);
}

const std::string& CKeyCodeMap::Name(int code) const {
    // A static empty string, so the returned reference stays valid for a code outside 0 to 255.
    static const std::string none;
    return code >= 0 && code < 256 ? m_names[static_cast<size_t>(code)] : none;
}

int CKeyCodeMap::Find(std::string_view name) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name) return static_cast<int>(i);
    return -1;
}

void CHotKey::BuildText(std::string_view name) {
    text.clear();
    if (ctrl) text += "Ctrl+";
    if (alt) text += "Alt+";
    if (shift) text += "Shift+";
    text += name;
}

void CHotKey::Parse(std::string_view display) {
    shift = display.find("Shift+") != std::string_view::npos;
    ctrl = display.find("Ctrl+") != std::string_view::npos;
    alt = display.find("Alt+") != std::string_view::npos;
    const size_t plus = display.rfind('+');
    const std::string_view name = plus == std::string_view::npos ? display : display.substr(plus + 1);
    const int found = CKeyCodeMap::Instance().Find(name);
    // Above 0 shuts out both misses: -1 for an unknown name, and 0 for an empty one, which equals
    // the unnamed slot 0. "Ctrl+F5" gives virtual key 116, while "Ctrl+;" falls through to
    // character 59.
    if (found > 0) {
        key = found;
        virtualKey = true;
    } else {
        key = name.empty() ? 0 : static_cast<unsigned char>(name.front());
        virtualKey = false;
    }
    BuildText(name);
}

void CHotKey::FromKeyPress(int virtualKeyCode, int character, bool shiftDown, bool ctrlDown, bool altDown) {
    shift = shiftDown;
    ctrl = ctrlDown;
    alt = altDown;
    const std::string& name = CKeyCodeMap::Instance().Name(virtualKeyCode);
    // A named key is kept by its key code whatever character it produced, so A and Shift+A share
    // code 65 and differ only in the shift flag.
    if (!name.empty()) {
        key = virtualKeyCode;
        virtualKey = true;
        BuildText(name);
        return;
    }
    virtualKey = false;
    key = character;
    BuildText(character != 0 ? std::string(1, static_cast<char>(character)) : std::string());
}

bool CHotKey::Matches(int virtualKeyCode, int character, bool shiftDown, bool ctrlDown, bool altDown) const {
    // Key 0 means no hot key is set, so an empty macro matches no press.
    if (key == 0) return false;
    const int value = virtualKey ? virtualKeyCode : character;
    if (value == 0 || value != key) return false;
    return shift == shiftDown && ctrl == ctrlDown && alt == altDown;
}

std::string CMacroArray::ProfileKey() { return kProfileKey; }

void CMacroArray::Load() {
    for (int n = 1; n <= kMacroCount; ++n) {
        CHotKey& macro = m_macros[static_cast<size_t>(n - 1)];
        // Reset first, so a macro without a registry key comes back empty instead of keeping
        // values from an earlier load.
        macro = CHotKey{};
        const auto key = RegKey::Open(Hive::CurrentUser, SectionKey("Macro" + std::to_string(n)));
        if (!key) continue;
        macro.Parse(key->GetString("HotKey").value_or(""));
        macro.code = key->GetString("Macro").value_or("");
        macro.file = key->GetString("Filename").value_or("");
        macro.executeCode = key->GetDword("EditNotFile").value_or(1) != 0;
    }
}

bool CMacroArray::Save() const {
    bool ok = true;
    for (int n = 1; n <= kMacroCount; ++n) {
        const CHotKey& macro = m_macros[static_cast<size_t>(n - 1)];
        const auto key = RegKey::Create(Hive::CurrentUser, SectionKey("Macro" + std::to_string(n)));
        if (!key) {
            ok = false;
            continue;
        }
        // The write stands left of "&& ok" so that it still runs after an earlier one failed; one
        // failure makes the result false.
        ok = key->SetString("HotKey", macro.text) && ok;
        ok = key->SetString("Macro", macro.code) && ok;
        ok = key->SetString("Filename", macro.file) && ok;
        ok = key->SetDword("EditNotFile", macro.executeCode ? 1 : 0) && ok;
    }
    return ok;
}

std::string RecentMacroPath() {
    const auto key = RegKey::Open(Hive::CurrentUser, SectionKey("Macro"));
    return key ? key->GetString("RecentPath").value_or("") : std::string();
}

bool SetRecentMacroPath(std::string_view folder) {
    // "Macro" without a number keeps the folder apart from the numbered macro sections.
    const auto key = RegKey::Create(Hive::CurrentUser, SectionKey("Macro"));
    return key && key->SetString("RecentPath", folder);
}

}  // namespace vm::vorn
