/*
 * Supplies basic services to the run dialogs: access to the core, sounds played through the aplay
 * program and information boxes shown through the UI port. It also registers the dialogs' texts
 * under numeric ids.
 */
#include "VELDMARK/rundialogs/MsgBarHost.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <filesystem>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"

namespace veld {

CtlCore* MsgBarHost::Core() { return ctl_get_core(); }

void MsgBarHost::PlaySoundAsync(const std::string& path) {
  // Sound is optional: without the file or the player the call just returns. The player runs
  // detached, so the caller does not wait for it to finish.
  if (!std::filesystem::exists(path)) return;
  // The player gets the file as one argument of its own; no shell sees the path.
  const QString player = QStandardPaths::findExecutable(QStringLiteral("aplay"));
  if (player.isEmpty()) return;
  QProcess::startDetached(player, QStringList{QStringLiteral("-q"), QString::fromStdString(path)});
}

void MsgBarHost::ShowMessage(const std::string& text) {
  MessageBoxRequest request;
  request.text = text;
  request.icon = MbIcon::Information;
  GetUiPort().MessageBox(request);
}

void RegisterRunDialogStrings() {
  static const ResString kTable[] = {
      {1160, kTextContinueTip},  {1161, kTextStopTip},       {2005, kTextRunProgram},
      {2006, kTextVerifyProgram}, {2007, kTextRunButton},     {2008, kTextVerifyButton},
      {2244, kTextChainCancelled}, {3001, kTextEStopHeld},    {3002, kTextShieldOpen},
      {3003, kTextPressF5},
  };
  // Id 2005 is paired with the same constant CDlgRunStart::Caption returns.
  RegisterResStrings(kTable);
}

}  // namespace veld
