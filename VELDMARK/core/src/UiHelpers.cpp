/*
 * Convenience calls over the current UI port for message boxes, folder choice and frame messages.
 * Texts from callers or string resources have '~' turned into line breaks where the function
 * provides for it, then go to the port as a request.
 */
#include "VELDMARK/core/UiHelpers.h"

#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/StringServices.h"
#include "platform/sys/Clock.h"

bool MessageBoxTilde(const char* text) {
  std::string shown = text == nullptr ? std::string() : std::string(text);
  if (shown.size() > 255) {
    shown.resize(255);
    // Never cut a UTF-8 sequence in the middle.
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) {
      shown.pop_back();
    }
    // Drops the lead byte whose continuation bytes were just removed, so a multi-byte character at
    // the cut goes as a whole, even one that ended exactly at byte 255.
    if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0xC0) {
      shown.pop_back();
    }
  }
  veld::MessageBoxRequest request;
  request.text = TildeToLineBreaks(shown);
  request.buttons = veld::MbButtons::Ok;
  return veld::GetUiPort().MessageBox(request) == veld::IDOK;
}

int ShowMessageBox(const std::string& text, veld::MbButtons buttons, veld::MbIcon icon, int defaultButton) {
  veld::MessageBoxRequest request;
  request.text = text;
  request.buttons = buttons;
  request.icon = icon;
  request.defaultButton = defaultButton;
  return veld::GetUiPort().MessageBox(request);
}

int MessageBoxId(int stringId, veld::MbButtons buttons, veld::MbIcon icon, int defaultButton) {
  // Uses the registered text directly, so it is not cut to a slot's size. An unknown id shows an
  // empty box.
  const char* text = FindResString(stringId);
  return ShowMessageBox(TildeToLineBreaks(text == nullptr ? std::string() : std::string(text)), buttons, icon,
                        defaultButton);
}

bool BrowseForFolder(std::string& result, const char* title, const std::string& initialFolder,
                     const veld::UiPort::FolderCheck& check) {
  std::string chosen;
  if (!veld::GetUiPort().ChooseFolder(title == nullptr ? "Select Folder..." : title,
                                      initialFolder.empty() ? result : initialFolder, chosen, check)) {
    return false;
  }
  AppendBackslash(chosen);
  result = chosen;
  return true;
}

void PostFrameMessage1230(const char* text) {
  veld::UiPort& port = veld::GetUiPort();
  SendMessageOnUIThread(port.MainWindow(), veld::kMsgFrame1230, 0,
                        reinterpret_cast<std::intptr_t>(text));
}

void SleepMs(std::uint32_t milliseconds) { vm::sys::SleepMs(milliseconds); }
