#pragma once
// Identifiers and texts of the run, status and message dialogs.
#include <cstdint>

namespace veld {

// Message bar (dialog 153): controls and timers.
inline constexpr int kIdcMessageButton = 1162;
inline constexpr int kIdcBarStop = 1161;
inline constexpr int kIdcBarContinue = 1160;
inline constexpr unsigned kPauseTimerId = 8482;
inline constexpr unsigned kPauseTimerMs = 250;

// Messages the bar handles besides the run thread's (UiPort.h).
inline constexpr std::uint32_t kMsgFirstLayout = 1224;
inline constexpr std::uint32_t kMsgIdleBroadcast = 1233;

// Commands of the main window the bar uses.
inline constexpr int kCmdActivateJog = 32826;
inline constexpr int kCmdRunSettings = 32777;
inline constexpr int kCmdVerifySettings = 32816;
inline constexpr int kIdleStatusText = 57345;  // with message 885: the status bar's idle text

// Run settings (dialog 132).
inline constexpr int kIdcEnableSubprograms = 1009;
inline constexpr int kIdcSingleStep = 1008;
inline constexpr int kIdcVerifyWhileRunning = 1015;
inline constexpr int kIdcArcCentersIncremental = 1142;
inline constexpr int kIdcOptionalStop = 1011;
inline constexpr int kIdcOptionalSkip = 1010;
inline constexpr int kIdcRestoreUnitMode = 1144;
inline constexpr int kIdcWarningsAsErrors = 1143;

// Run start (dialog 154).
inline constexpr int kIdcRunDocuments = 1088;
inline constexpr int kIdcRunSettingsButton = 1090;
inline constexpr int kIdcStartLine = 1091;
inline constexpr int kIdcVerifySettingsButton = 1092;
inline constexpr unsigned kRunStartTimerId = 20771;
inline constexpr unsigned kRunStartTimerMs = 100;

// Texts.
inline constexpr const char* kTextRunProgram = "Run Program";            // 2005
inline constexpr const char* kTextVerifyProgram = "Verify Program";      // 2006
inline constexpr const char* kTextRunButton = "&Run Program";            // 2007
inline constexpr const char* kTextVerifyButton = "&Verify Program";      // 2008
inline constexpr const char* kTextChainCancelled =
    "Chain command has been cancelled because program has stopped";  // 2244
inline constexpr const char* kTextEStopHeld = "Unable to continue until the E-Stop is released.";  // 3001
inline constexpr const char* kTextShieldOpen = "Unable to continue until the Shield is closed.";   // 3002
inline constexpr const char* kTextPressF5 = "Press F5 to Continue";                                // 3003
inline constexpr const char* kTextContinueTip =
    "Continues running or verifyng the current program\nContinue Program";  // 1160
inline constexpr const char* kTextStopTip =
    "Stops running or verifying the current program\nStop Program";  // 1161
// The text the message button shows after the control's description when nothing else is shown.
inline constexpr const char* kMessageButtonTemplate = " - Dravik Machine Control";

// Registers the texts above in the program's string table under their numbers.
void RegisterRunDialogStrings();

}  // namespace veld
