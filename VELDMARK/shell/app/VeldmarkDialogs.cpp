/*
 * Builds the modal dialogs in code: a function makes a model, binds widgets to the model's control
 * ids and runs the dialog. The save and restore commands preset their boxes from a bit mask in the
 * profile, store the new choice, and compare the groups the application reports as done with those
 * asked for. FrameDefaultsWindows is the other end of that work, moving layout, window, renumber
 * and font settings between the frame and the profile. It holds the renumber and font values from
 * a read until the matching write.
 */
#include "VeldmarkDialogs.h"

// The core's headers name driver "slots": they come before the toolkit's keyword macros.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <string>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/shell/DefaultsDialogs.h"
#include "VELDMARK/shell/FrameLayout.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/SmallDialogs.h"
#include "VELDMARK/shell/TipDlg.h"
#include "VELDMARK/widgets/Artwork.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/EditorSettings.h"
#include "VELDMARK/shell/prefs/PasswordDialogs.h"
#include "VELDMARK/shell/prefs/PrefsSheet.h"
#include "VELDMARK/shell/prefs/PrefsWindows.h"
#include "common/machines/DIBButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Message.h"

namespace dialogs_detail {

constexpr int kIdsSettingsSaved = 2020;
constexpr int kIdsSettingsRestored = 2021;
constexpr int kIdsSaveFailed = 2129;
constexpr int kIdsRestoreFailed = 2130;
constexpr int kIdsControlRestored = 2114;

constexpr ResString kStrings[] = {
    {kIdsSettingsSaved, "The selected settings have been saved"},
    {kIdsSettingsRestored, "The selected settings have been restored"},
    {kIdsSaveFailed, "Error saving the following setting(s):"},
    {kIdsRestoreFailed, "Error restoring the following setting(s):"},
    {2110, "\n- Control State"},
    {2125, "\n- Window State"},
    {2126, "\n- Other Settings"},
    {2127, "\n- Tool Library"},
    {2128, "\n- Security Settings"},
    {kIdsControlRestored,
     "The Control settings have been restored, the application will now exit.\nYou must restart the application for "
     "the changes to take effect.\nIf the application doesn't exit automatically, select Exit from the File menu."},
};

void RegisterStrings() {
  // The static initialiser runs once per process, so commands can call this each time they start;
  // it has to run before any of these ids is loaded.
  static const bool registered = (RegisterResStrings(kStrings), true);
  (void)registered;
}

// The lines of the groups in mask, after the heading.
std::string FailedGroups(int heading, unsigned mask) {
  std::string text = LoadResString(heading);
  const std::pair<unsigned, int> lines[] = {{kDefaultsControlSetup, 2110}, {kDefaultsWindowPositions, 2125},
                                            {kDefaultsOtherSettings, 2126}, {kDefaultsToolLibrary, 2127},
                                            {kDefaultsSecurity, 2128}};
  // Each group text brings its own line break, and the order is that of the table, not of the
  // failures. With the tool library and security bits set, the heading is followed by "\n- Tool
  // Library\n- Security Settings".
  for (const auto& [bit, id] : lines)
    if ((mask & bit) != 0) text += LoadResString(id);
  return text;
}

void ShowText(const std::string& text, veld::MbIcon icon) {
  veld::MessageBoxRequest request;
  request.text = text;
  request.icon = icon;
  veld::GetUiPort().MessageBox(request);
}

QCheckBox* Box(vm::ui::Dialog& dialog, int id, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), &dialog);
  dialog.Bind(id, box);
  return box;
}

// The five group boxes, and the two end buttons of the defaults dialogs.
void DefaultsLayout(vm::ui::Dialog& dialog, CDlgSaveDefault& model, const char* act, const char* all,
                    QLayout* extra) {
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(Box(dialog, kIdcDefaultsControlSetup, "&Control Setup"));
  layout->addWidget(Box(dialog, kIdcDefaultsWindowPositions, "&Window Positions"));
  layout->addWidget(Box(dialog, kIdcDefaultsOtherSettings, "&Other Settings"));
  layout->addWidget(Box(dialog, kIdcDefaultsToolLibrary, "&Tool Library"));
  QCheckBox* security = Box(dialog, kIdcDefaultsSecurity, "S&ecurity Settings");
  // The box is hidden rather than left out, so its id is bound to a widget in either case.
  security->setVisible(model.SecurityShown());
  layout->addWidget(security);
  // Save passes null here; Restore passes its row of radio buttons, which then sits between the
  // boxes and the buttons and belongs to this layout.
  if (extra != nullptr) layout->addLayout(extra);
  auto* buttons = new QHBoxLayout;
  auto* doIt = new QPushButton(QString::fromUtf8(act), &dialog);
  auto* doAll = new QPushButton(QString::fromUtf8(all), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  doIt->setDefault(true);
  dialog.Bind(vm::ui::kIdOk, doIt);
  // This button has a result code of its own, by which the callers tell "All" from the plain
  // button after DoModal.
  dialog.Bind(kDefaultsResultAll, doAll);
  dialog.Bind(vm::ui::kIdCancel, cancel);
  buttons->addWidget(doIt);
  buttons->addWidget(doAll);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

}  // namespace dialogs_detail

using namespace dialogs_detail;

CDlgCtlSplash::CDlgCtlSplash() : QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  // The splash must not take the keyboard focus from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  RegisterVeldmarkArtwork();
  picture_ = new CDIBButton(this);
  picture_->setFocusPolicy(Qt::NoFocus);
  // A nonzero result means the picture was loaded. The button takes its size first, because the
  // window is then fixed to the button's size and centred by it.
  if (picture_->LoadBitmap(kSplashPictureResource) != 0) picture_->SizeToContent();
  setFixedSize(picture_->size());
  // Subtracting the window's own centre turns the screen's centre into a top-left corner. On an
  // available area of 1920 x 1040 at the origin, a 400 x 300 splash gives (959, 519) - (199, 149),
  // so it moves to (760, 370).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void ShowTipOfTheDay(QWidget* parent) {
  CTipDlg model;
  vm::ui::Dialog dialog(model, parent);
  dialog.setWindowTitle(QStringLiteral("Tip of the Day"));
  auto* layout = new QGridLayout(&dialog);
  RegisterVeldmarkArtwork();
  auto* picture = new CDIBButton(&dialog);
  picture->setFocusPolicy(Qt::NoFocus);
  if (picture->LoadBitmap(kTipPictureResource) != 0) picture->SizeToContent();
  dialog.Bind(kIdcTipPicture, picture);
  auto* text = new QLabel(&dialog);
  text->setWordWrap(true);
  text->setMinimumSize(320, 120);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A label leaves its background to the parent unless this is set, and the white palette colour
  // below would then not show.
  text->setAutoFillBackground(true);
  QPalette white = text->palette();
  white.setColor(QPalette::Window, Qt::white);
  text->setPalette(white);
  text->setMargin(8);
  dialog.Bind(kIdcTipText, text);
  auto* startup = new QCheckBox(QStringLiteral("&Show Tips on Startup"), &dialog);
  dialog.Bind(kIdcTipShowAtStartup, startup);
  auto* next = new QPushButton(QStringLiteral("&Next Tip"), &dialog);
  dialog.Bind(kIdcTipNext, next);
  auto* close = new QPushButton(QStringLiteral("&Close"), &dialog);
  close->setDefault(true);
  dialog.Bind(vm::ui::kIdOk, close);
  layout->addWidget(picture, 0, 0, Qt::AlignTop);
  layout->addWidget(text, 0, 1, 1, 2);
  layout->addWidget(startup, 1, 0, 1, 2);
  layout->addWidget(next, 1, 2);
  layout->addWidget(close, 2, 2);
  dialog.DoModal();
}

void ShowAboutBox(veld::CtlCore* core, QWidget* parent) {
  CDlgAbout model(core);
  vm::ui::Dialog dialog(model, parent);
  dialog.setWindowTitle(QStringLiteral("About VELDMARK"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString::fromStdString(CDlgAbout::AboutText()), &dialog));
  auto* buttons = new QHBoxLayout;
  auto* details = new QPushButton(QStringLiteral("&Details..."), &dialog);
  dialog.Bind(kIdcAboutDetails, details);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setDefault(true);
  dialog.Bind(vm::ui::kIdOk, ok);
  buttons->addStretch(1);
  buttons->addWidget(details);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  // The button is there only when the driver has a details box.
  details->setVisible(core != nullptr && veld::ctl_show_control_details(core, true) != 0);
  dialog.DoModal();
}

void ShowControlDetailsBox(const char* text, QWidget* parent) {
  CDlgCtlDetails model;
  // Null becomes an empty text, so the box still opens. The edit gets its content through the
  // binding of kIdcDetailsText, so the model is filled before the dialog runs.
  model.m_strDetails = text != nullptr ? text : "";
  vm::ui::Dialog dialog(model, parent);
  dialog.setWindowTitle(QStringLiteral("Details"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Installed Options:"), &dialog));
  auto* edit = new QPlainTextEdit(&dialog);
  edit->setReadOnly(true);
  edit->setMinimumSize(360, 200);
  dialog.Bind(kIdcDetailsText, edit);
  layout->addWidget(edit);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setDefault(true);
  dialog.Bind(vm::ui::kIdOk, ok);
  layout->addWidget(ok, 0, Qt::AlignRight);
  dialog.DoModal();
}

void ShowPreferencesSheet(CQOVA32App& app, CMainFrame& frame) {
  RegisterStrings();
  SecurityTable& security = app.Security();
  PrefsTargets targets;
  // The targets hold pointers to live objects, and one callback captures app by reference, so all
  // of them must outlive the sheet.
  targets.core = frame.Core();
  targets.prefs = &app.Prefs();
  targets.security = &security;
  targets.log = &GetLog();
  targets.profile = &GetAppProfile();
  // Read when the sheet asks, not when the targets are built, so it gives the value in force at
  // that moment.
  targets.showSyntax = [] { return GetEditorSettings().showSyntax; };
  targets.applyShowSyntax = [](int on) {
    // The views repaint when the loaded value differs from the one they draw with.
    CAppProfile& profile = GetAppProfile();
    // The order matters: the settings in memory are written out first, then the one changed value,
    // then everything is read back. Without the first write, the read would replace unsaved editor
    // settings with older ones from the profile.
    ExchangeEditorSettings(profile, true);
    profile.WriteProfileInt("Editor", "ShowSyntax", on);
    ExchangeEditorSettings(profile, false);
  };
  targets.writeSoftwareOverrides = [&app](int value) { app.WriteMachineInt("EnableSoftwareOverrides", value); };
  RunPreferences(targets, ShowPrefsSheet);
}

void OnSaveSettingsCommand(CQOVA32App& app, CMainFrame& frame) {
  RegisterStrings();
  CAppProfile& profile = GetAppProfile();
  CDlgSaveDefault model(app.Security().off == 0 ? false : true);
  // A profile without this value gives 255, a mask with its low eight bits set.
  model.SetMask(static_cast<unsigned>(profile.GetProfileInt("Defaults", "SaveSettings", 255)));
  vm::ui::Dialog dialog(model, &frame);
  dialog.setWindowTitle(QStringLiteral("Save Defaults"));
  DefaultsLayout(dialog, model, "&Save", "Save &All", nullptr);
  const int result = dialog.DoModal();
  if (result != vm::ui::kIdOk && result != kDefaultsResultAll) return;
  unsigned mask = model.Mask();
  // Stored before "All" widens the mask, so Save All leaves the remembered choice as the boxes
  // show it. An empty choice is not stored, and the earlier one stays.
  if (mask != 0) profile.WriteProfileInt("Defaults", "SaveSettings", static_cast<int>(mask));
  if (result == kDefaultsResultAll) mask = kDefaultsAllGroups;
  if (mask == 0) return;
  // The return value holds the groups that were saved. If the mask is 7 and 5 comes back, 7 & ~5 =
  // 2, so the failure text lists the group of that bit alone.
  const unsigned saved = app.SaveUserDefaults(mask);
  if (saved == mask) PostFrameMessage1230(LoadResString(kIdsSettingsSaved));
  else ShowText(FailedGroups(kIdsSaveFailed, mask & ~saved), veld::MbIcon::Warning);
}

void OnRestoreSettingsCommand(CQOVA32App& app, CMainFrame& frame) {
  RegisterStrings();
  CAppProfile& profile = GetAppProfile();
  const unsigned preset = static_cast<unsigned>(profile.GetProfileInt("Defaults", "RestoreSettings", 255));
  CDlgRestore model(app.Security().off == 0 ? false : true);
  model.SetMask(preset);
  // The factory bit of the stored mask picks the radio button: 1 for factory, 0 for user defaults.
  model.m_nRestoreFrom = (preset & kDefaultsFactory) != 0 ? 1 : 0;
  vm::ui::Dialog dialog(model, &frame);
  dialog.setWindowTitle(QStringLiteral("Restore Defaults"));
  auto* from = new QHBoxLayout;
  auto* user = new QRadioButton(QStringLiteral("&User Defaults"), &dialog);
  auto* factory = new QRadioButton(QStringLiteral("&Factory Defaults"), &dialog);
  dialog.Bind(kIdcDefaultsUser, user);
  dialog.Bind(kIdcDefaultsFactory, factory);
  from->addWidget(user);
  from->addWidget(factory);
  DefaultsLayout(dialog, model, "&Restore", "Restore &All", from);
  const int result = dialog.DoModal();
  if (result != vm::ui::kIdOk && result != kDefaultsResultAll) return;
  unsigned mask = model.RestoreMask();
  // The restore mask is stored, not the bare group mask, because the next opening reads the
  // factory bit from it. As with saving, this comes before "All" is applied and is skipped when no
  // box is ticked.
  if (model.Mask() != 0) profile.WriteProfileInt("Defaults", "RestoreSettings", static_cast<int>(mask));
  // Added with OR, where the save command assigns: an assignment would drop the source chosen by
  // the radio buttons.
  if (result == kDefaultsResultAll) mask |= kDefaultsAllGroups;
  // RestoreDefaults needs the full mask with its source; the checks need the groups alone, or the
  // factory bit would count as a group that failed.
  const unsigned groups = mask & kDefaultsAllGroups;
  if (groups == 0) return;
  const unsigned restored = app.RestoreDefaults(mask);
  // A partial restore lists what failed. A full one posts the success message only without the
  // control setup, which has its own message below.
  if (restored != groups) {
    ShowText(FailedGroups(kIdsRestoreFailed, groups & ~restored), veld::MbIcon::Warning);
  } else if ((restored & kDefaultsControlSetup) == 0) {
    PostFrameMessage1230(LoadResString(kIdsSettingsRestored));
  }
  // This follows even when other groups failed, so the operator may see the failure box first and
  // then the restart notice.
  if ((restored & kDefaultsControlSetup) != 0) {
    MessageBoxId(kIdsControlRestored, veld::MbButtons::Ok, veld::MbIcon::Warning);
    // Set before the exit command, because an ordinary exit saves settings and could put the
    // running values over those just restored.
    app.SetStateFlag(kAppSettingsWritesOff, true);
    frame.ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
  }
}

bool FrameDefaultsWindows::SerializeLayout(const char* format, bool save) {
  // A load needs a stored layout summary under this format, otherwise the frame is left as it is;
  // a save skips the test. Only a result of exactly 1 from the frame counts as success.
  if (!save && !LayoutSummaryPresent(format)) return false;
  return frame_.SerializeLayout(format, save) == 1;
}

void FrameDefaultsWindows::ExchangeWindowSettings(bool save) {
  // The first message argument carries the direction, 1 to save and 0 to load. On a load the
  // broadcast comes last, once the descendants and the editor settings have their new values.
  vm::ui::SendMessageToDescendants(frame_, kMsgLoadSaveSettings, save ? 1 : 0, 0);
  ExchangeEditorSettings(GetAppProfile(), save);
  // Windows that show what the settings hold draw them again.
  if (!save) frame_.BroadcastSettingsMessage(false);
}

void FrameDefaultsWindows::ScreenSize(int& cx, int& cy) {
  // This is the full screen, including areas such as a task bar that availableGeometry would leave
  // out. With no screen the size is taken as 1024 x 768.
  const QScreen* screen = QGuiApplication::primaryScreen();
  cx = screen != nullptr ? screen->geometry().width() : 1024;
  cy = screen != nullptr ? screen->geometry().height() : 768;
}

void FrameDefaultsWindows::ReadDocumentSettings() {
  // Fills the two members that WriteDocumentSettings later uses; a write without an earlier read
  // would put out their initial values.
  renumber_.Exchange(GetAppProfile(), "Defaults", false);
  font_ = LoadFontInfo(GetAppProfile());
}

void FrameDefaultsWindows::WriteDocumentSettings(bool apply) {
  // The renumber settings go to the profile in both cases. The font takes one of two ways: with
  // apply it is handed to the documents, otherwise it is saved in the profile.
  renumber_.Exchange(GetAppProfile(), "Defaults", true);
  if (apply) CNCDoc::ApplyEditorFont(font_);
  else SaveFontInfo(GetAppProfile(), font_);
}
