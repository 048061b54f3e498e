#pragma once
// Message boxes. In the programs' texts '~' stands for a line break.
#include "platform/ui/Message.h"

#include <string>
#include <string_view>

class QWidget;

namespace vm::ui {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Information, Warning, Error, Question };

// The text with every '~' turned into a line break.
std::string TildeToLineBreaks(std::string_view text);

// The results the buttons of a set answer, in the order the buttons are shown.
std::string_view ButtonResults(MessageButtons buttons);  // e.g. YesNo -> {kIdYes, kIdNo}

// Shows a modal message box on the UI thread and returns the chosen button's result. The text
// is shown as given ('\n' breaks lines): texts with '~' go through TildeToLineBreaks first
// (kIdOk, kIdYes, ...). defaultResult picks the default button (0 = the first); closing
// the box answers kIdCancel when the set has Cancel, else the set's last button.
int ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption,
                   MessageButtons buttons, MessageIcon icon = MessageIcon::None, int defaultResult = 0);

}  // namespace vm::ui
