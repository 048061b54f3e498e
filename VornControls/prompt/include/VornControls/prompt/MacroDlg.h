#pragma once
// The "Command Line Macro Editor" (dialog 201) as a model: the twelve macros edited on a copy,
// one shown at a time, and the shortcut field that captures key combinations itself.
#include <functional>
#include <optional>
#include <string>

#include "VornControls/prompt/HotKey.h"
#include "platform/ui/DialogModel.h"

namespace vm::vorn {

inline constexpr int kIdcMacroList = 207;
inline constexpr int kIdcMacroHotKey = 208;
inline constexpr int kIdcMacroCode = 209;
inline constexpr int kIdcMacroBrowse = 211;
inline constexpr int kIdcMacroRunFile = 214;
inline constexpr int kIdcMacroRunCode = 215;
inline constexpr int kIdcMacroFile = 216;
inline constexpr std::size_t kMacroCodeChars = 1024;
inline constexpr char kMacroFileFilter[] = "Vorn Files (*.vrn)|*.vrn|All files (*.*)|*.*||";

// The shortcut field: a key press becomes its hot key; nothing can be typed into it.
class CHotKeyEdit {
public:
    // A key down (or system key down): true when it is consumed (the key is not 0).
    bool OnKeyDown(int virtualKey, int character, bool shift, bool ctrl, bool alt);
    // A key up: only modifiers were pressed when the kept key is 0, and the text goes. Always consumed.
    bool OnKeyUp();
    void Set(const CHotKey& hotKey) { m_hotKey = hotKey; }
    const CHotKey& HotKey() const { return m_hotKey; }
    const std::string& Text() const { return m_hotKey.text; }

private:
    CHotKey m_hotKey;
};

class CMacroDlg : public ui::DialogModel {
public:
    // Chooses a file to run, starting at `start`; nullopt when cancelled.
    using FileChooser = std::function<std::optional<std::string>(const std::string& start)>;

    explicit CMacroDlg(CMacroArray& macros);

    bool OnInitDialog() override;
    void OnOK() override;
    // Another macro chosen in the list.
    void OnSelChange();
    void OnBrowse();
    // The radio buttons.
    void OnRunCode(bool runCode);

    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    CHotKeyEdit& HotKeyField() { return m_hotKeyField; }
    int Shown() const { return m_shown; }
    const CMacroArray& Working() const { return m_working; }
    // The macro the dialog opens on (1 at first), remembered for the process.
    static int LastShown();

private:
    void Show(int number);
    void Store();
    void UpdateEnabling(bool runCode);

    CMacroArray& m_macros;
    CMacroArray m_working;
    CHotKeyEdit m_hotKeyField;
    FileChooser m_chooser;
    int m_shown = 1;
};

}  // namespace vm::vorn
