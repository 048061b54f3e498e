/*
 * Decides for a menu, key or button id whether it is enabled, checked or retitled, and carries the
 * command out when it is chosen. Execute first asks Update for the same id, so the rule that greys
 * an item also stops its shortcut. Both test ids in the same order: bars and preferences, which
 * work without a core, then the null core, then the id ranges, then a switch. Machine state is
 * read from the core and its tool changer, while dialogs, bars and document questions go through
 * the host. A new command needs an entry in Entries(), a rule in Update and an action in Execute.
 */
#include "VELDMARK/shell/commands/CommandTable.h"

#include <algorithm>
#include <cstdio>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/shell/SecurityTable.h"
#include "VELDMARK/shell/commands/CommandStrings.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "VELDMARK/tooling/CATC.h"
#include "platform/sys/Clock.h"
#include "platform/ui/Message.h"

namespace command_table_detail {

// Bit in the host's StateFlags. While it is set, the rules that ask StartingUp() return Untouched
// instead of judging a changer or unit setting.
constexpr std::uint32_t kStartingUp = 0x10000;
// The core's capability of a feedhold that keeps the run (status bits 0x20000).
constexpr std::uint32_t kCapFeedhold = 0x10;
// The core's auxiliary flag that suppresses the Zero Position question.
constexpr std::uint32_t kAuxNoZeroPrompt = 0x1;
// A bit index into the core's outputStates, not a button number, so it goes to ctl_set_output
// without ctl_get_output_bit.
constexpr int kLightOutput = 2;
// One key press moves the feed override by this much, and kFeedMax is its upper stop: from 1.98 a
// step up gives 2.0, not 2.03.
constexpr double kFeedStep = 0.05;
constexpr double kFeedMax = 2.0;
// The result of RunSetupCS that makes CoordSetup store the rows like any other accepted result and
// then open the Goto dialog as well.
constexpr int kGotoOffsetButton = 1108;
// Drawbar waits this long between closing the drawbar and reading the spindle's tool state. The
// wait blocks the calling thread.
constexpr std::uint32_t kDrawbarSettleMs = 1000;

// Half open: with count 7 the ids first to first + 6 match. Subtracting first afterwards gives an
// index from 0 to count - 1.
bool InRange(int id, int first, int count) { return id >= first && id < first + count; }

// The string is used as a printf format with value as its one argument, and is cut at 255
// characters. Returns the button's code, so callers compare with IDYES and treat any other answer
// as a refusal.
int Ask(int stringId, int value) {
  char text[256];
  std::snprintf(text, sizeof text, LoadResString(stringId), value);
  veld::MessageBoxRequest request;
  request.text = text;
  request.buttons = veld::MbButtons::YesNo;
  request.icon = veld::MbIcon::Question;
  return veld::GetUiPort().MessageBox(request);
}

// Formats like Ask, but leaves buttons and icon at the request's defaults and ignores the answer.
void Tell(int stringId, int value) {
  char text[256];
  std::snprintf(text, sizeof text, LoadResString(stringId), value);
  veld::MessageBoxRequest request;
  request.text = text;
  veld::GetUiPort().MessageBox(request);
}

CommandUpdate Enabled(bool on) {
  CommandUpdate update;
  update.enabled = on;
  return update;
}

// Gives no ruling, so the item can keep the look it has. The enabled field stays at its default,
// which is why Execute tests untouched separately.
CommandUpdate Untouched() {
  CommandUpdate update;
  update.untouched = true;
  return update;
}

}  // namespace command_table_detail

using namespace command_table_detail;

// Built once, on the first call. For ids outside the four station and I/O ranges this list is also
// what Handles accepts, so a command left out of it is refused by Execute even if it has a case
// there.
const std::vector<CommandTable::Entry>& CommandTable::Entries() {
  static const std::vector<Entry> entries = {
      {cmd::kSetupLibrary, "Setup &Library...\tCtrl+T"},
      {cmd::kToolWizard, "Setup Tool &Wizard..."},
      {cmd::kSelectTool, "&Select Tool..."},
      {cmd::kOperateAtc, "Operate &ATC...\tF12"},
      {cmd::kConfigureAtc, "&Configure ATC..."},
      {cmd::kAtcDrawbar, "ATC Drawbar\tCtrl+F12"},
      {cmd::kToolChangerButton, "Tool"},
      {cmd::kNoAtc, "No ATC"},
      {cmd::kNotAvailable, "Not Available"},
      // Two blanks, as the operators know it.
      {cmd::kToolLengthProbe, "Tool  Length &Offset Probe"},
      {cmd::kLight, "Light\tCtrl+J"},
      {cmd::kSetPosition, "Set &Position..."},
      {cmd::kZeroPosition, "&Zero Position\tCtrl+Shift+Z"},
      {cmd::kGotoPosition, "&Goto Position...\tF8"},
      {cmd::kJogSettings, "&Jog Settings..."},
      {cmd::kActivateJog, "Activate Jog\tF4"},
      {cmd::kHome, "Set/Check &Home...\tCtrl+H"},
      {cmd::kCoordSetup, "&Setup..."},
      {cmd::kWorkCoords, "Work &Coordinates"},
      {cmd::kWorkCoords + 1, "G54 - User CS &1"},
      {cmd::kWorkCoords + 2, "G55 - User CS &2"},
      {cmd::kWorkCoords + 3, "G56 - User CS &3"},
      {cmd::kWorkCoords + 4, "G57 - User CS &4"},
      {cmd::kWorkCoords + 5, "G58 - User CS &5"},
      {cmd::kWorkCoords + 6, "G59 - User CS &6"},
      {cmd::kOffsets, "&Offsets..."},
      {cmd::kSpindle, "&Spindle..."},
      {cmd::kBacklash, "&Backlash..."},
      {cmd::kSoftLimits, "Soft &Limits..."},
      {cmd::kInch, "&Inch"},
      {cmd::kMetric, "&Metric"},
      {cmd::kFeedhold, "&Feedhold"},
      {cmd::kFeedUp, "+\tCtrl++"},
      {cmd::kFeedDown, "-\tCtrl+-"},
      {cmd::kPreferences, "Pr&eferences..."},
      {cmd::kSaveSettings, "&Save Settings..."},
      {cmd::kRestoreSettings, "&Restore Settings..."},
      {cmd::kBarPosition, "&Position"},
      {cmd::kBarPosition + 1, "Machine I&nfo"},
      {cmd::kBarPosition + 2, "&Verify Window"},
      {cmd::kBarPosition + 3, "&Jog Control"},
      {cmd::kBarPosition + 4, "Ope&rator Panel"},
      {cmd::kHideBar[0], "&Hide"},
      {cmd::kHideBar[1], "&Hide"},
      {cmd::kHideBar[2], "&Hide"},
      {cmd::kHideBar[3], "&Hide"},
      {cmd::kHideBar[4], "&Hide"},
      {cmd::kDockableBar[0], "&Dockable"},
      {cmd::kDockableBar[1], "&Dockable"},
      {cmd::kDockableBar[2], "&Dockable"},
      {cmd::kDockableBar[3], "&Dockable"},
      {cmd::kDockableBar[4], "&Dockable"},
      {cmd::kStandardBar, "&Standard"},
      {cmd::kOutputsBar, "&Outputs"},
      {cmd::kInputsBar, "&Inputs"},
      {cmd::kAtcBar, "&ATC Control"},
  };
  return entries;
}

bool CommandTable::Handles(int id) {
  // These ids are numbered by station or by I/O button and have no entry in the list, so they must
  // be recognised by range.
  if (InRange(id, cmd::kInsertStation, kStationMenuSize) || InRange(id, cmd::kInitStation, kStationMenuSize) ||
      InRange(id, cmd::kOutputButton, kIoButtons) || InRange(id, cmd::kInputButton, kIoButtons)) {
    return true;
  }
  const auto& entries = Entries();
  return std::any_of(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
}

// The core may be null: Update and Execute check for that before they use it. The strings are
// registered here because Ask, Tell and the message boxes look them up by id.
CommandTable::CommandTable(veld::CtlCore* core, CommandHost& host) : core_(core), host_(host) {
  RegisterCommandStrings();
}

bool CommandTable::Running() const { return (veld::ctl_status(core_) & veld::kStRunning) != 0; }

bool CommandTable::Homed() const { return (veld::ctl_status(core_) & veld::kStHomed) != 0; }

bool CommandTable::Standard(int id) { return host_.StandardEnabled(id); }

bool CommandTable::StartingUp() { return (host_.StateFlags() & kStartingUp) != 0; }

// The rights table is keyed by 16-bit ids, so an id above 65535 would be cut and would match
// another command's right.
bool CommandTable::Allowed(int id) { return host_.Rights().IsAllowed(static_cast<std::uint16_t>(id)); }

// ---- updates --------------------------------------------------------------------------------

CommandUpdate CommandTable::Update(int id) {
  // Null both without a core and on a core without a changer, so the rules below test atc before
  // each call on it.
  veld::CATC* atc = core_ != nullptr ? core_->atc : nullptr;
  // Bars and tool bars do not need the core.
  if (InRange(id, cmd::kBarPosition, 5)) {
    // Three answers matter: negative disables the item, 0 leaves it enabled and unchecked, 1
    // checks it.
    const int visible = host_.BarVisible(id - cmd::kBarPosition);
    CommandUpdate update = Enabled(visible >= 0);
    update.checked = visible == 1;
    return update;
  }
  for (int bar = 0; bar < 5; ++bar) {
    if (id == cmd::kHideBar[bar]) return Enabled(host_.BarVisible(bar) >= 0);
    if (id == cmd::kDockableBar[bar]) {
      CommandUpdate update = Enabled(host_.BarVisible(bar) >= 0);
      // The enabled test comes first, so BarDockable is not asked about a bar whose visibility is
      // negative.
      update.checked = update.enabled && host_.BarDockable(bar);
      return update;
    }
  }
  if (id == cmd::kStandardBar || id == cmd::kOutputsBar || id == cmd::kInputsBar || id == cmd::kAtcBar) {
    const int visible = host_.ToolBarVisible(id);
    CommandUpdate update = Enabled(visible >= 0);
    update.checked = visible == 1;
    return update;
  }
  // Enabled even for an operator without the right, because Preferences() then offers the password
  // prompt. A greyed item would leave no way to reach it.
  if (id == cmd::kPreferences) return Enabled(true);
  // The rules from here on read the core, so this line must stay above them.
  if (core_ == nullptr) return Enabled(false);

  if (InRange(id, cmd::kInsertStation, kStationMenuSize)) return InsertStationUpdate(id - cmd::kInsertStation);
  if (InRange(id, cmd::kInitStation, kStationMenuSize)) return InitStationUpdate(id - cmd::kInitStation);
  if (InRange(id, cmd::kOutputButton, kIoButtons)) return OutputUpdate(id - cmd::kOutputButton);
  if (InRange(id, cmd::kInputButton, kIoButtons)) {
    const int bit = veld::ctl_get_input_bit(core_, id - cmd::kInputButton);
    CommandUpdate update = Enabled(true);
    // The bounds keep an unassigned button from reading outside the 512 bits. Such a button stays
    // enabled but unchecked.
    update.checked = bit >= 0 && bit < 512 && Bits512_Test(&core_->inputStates, bit);
    return update;
  }
  if (InRange(id, cmd::kWorkCoords, 7)) {
    const int n = id - cmd::kWorkCoords;
    // Index 0 is the work system and 1 to 6 are the user systems. With coordSysCount 3, indexes 0
    // to 3 pass this test and 4 to 6 are greyed. The right checked is one shared id, while
    // Standard gets the item's own id.
    CommandUpdate update = Enabled(n <= core_->coordSysCount && Allowed(cmd::kSelectCoordRight) && Standard(id));
    update.checked = core_->currentCoordSys == n;
    return update;
  }
  switch (id) {
    case cmd::kSetupLibrary:
    case cmd::kToolWizard:
    case cmd::kSelectTool:
      return Enabled(host_.Has(id) && Standard(id));
    case cmd::kJogSettings:
      return Enabled(host_.Has(id) && Allowed(id));
    case cmd::kActivateJog:
      return Enabled(host_.Has(id));
    case cmd::kOperateAtc:
      if (StartingUp()) return Untouched();
      return Enabled(atc != nullptr && atc->IsOperational() && atc->CanOperate());
    case cmd::kConfigureAtc:
      if (StartingUp()) return Untouched();
      return Enabled(atc != nullptr && atc->IsOperational() && atc->CanConfigure());
    case cmd::kAtcDrawbar:
      return DrawbarUpdate();
    case cmd::kToolChangerButton:
      if (StartingUp()) return Untouched();
      // Only station index 0 is looked at: its location must be set, whatever the other stations
      // hold.
      return Enabled(host_.Has(id) && atc != nullptr && atc->IsOperational() && atc->IsStationLocationSet(0));
    case cmd::kNoAtc:
      return Enabled(atc != nullptr && atc->IsReadyForRun());
    case cmd::kNotAvailable:
      return Enabled(atc != nullptr && atc->IsReadyForRun() && atc->HasStationMenu());
    case cmd::kToolLengthProbe:
      return Enabled(Homed() && host_.Has(id) && Standard(id));
    case cmd::kLight: {
      CommandUpdate update = Enabled(veld::ctl_output_allowed(core_, kLightOutput));
      update.checked = Bits512_Test(&core_->outputStates, kLightOutput);
      return update;
    }
    case cmd::kGotoPosition: {
      // A negative answer and 1 both enable the command; 0 greys it.
      const int document = host_.DocumentCommandState(id);
      return Enabled(document < 0 || document == 1);
    }
    case cmd::kInch:
    case cmd::kMetric: {
      if (StartingUp()) return Untouched();
      CommandUpdate update = Enabled(Standard(id));
      // The core's units are 0 for inch and 1 for metric.
      update.checked = core_->units == (id == cmd::kInch ? 0 : 1);
      return update;
    }
    case cmd::kFeedhold:
      return FeedholdUpdate();
    case cmd::kFeedUp:
    case cmd::kFeedDown:
      // Enabled at all times; FeedOverride itself drops the step while overrides are switched off.
      return Enabled(true);
    case cmd::kSetPosition:
    case cmd::kZeroPosition:
    case cmd::kHome:
    case cmd::kCoordSetup:
    case cmd::kOffsets:
    case cmd::kSpindle:
    case cmd::kBacklash:
    case cmd::kSoftLimits:
    case cmd::kSaveSettings:
    case cmd::kRestoreSettings:
      return Enabled(Standard(id));
    default:
      // An id that is listed in Entries() but has no rule lands here and stays disabled, and
      // Execute then swallows it without acting.
      return Enabled(false);
  }
}

// Needs a running program that is not in verify, on a core with the capability. The check mark
// needs both pause bits, so a pause of another kind does not show as a feedhold.
CommandUpdate CommandTable::FeedholdUpdate() {
  const std::uint32_t s = veld::ctl_status(core_);
  const bool supported = (core_->capabilities.load() & kCapFeedhold) != 0;
  CommandUpdate update = Enabled(Running() && (s & veld::kStVerify) == 0 && supported);
  update.checked = Running() && (s & veld::kStPaused) != 0 && (s & veld::kStFeedholdPaused) != 0;
  return update;
}

CommandUpdate CommandTable::DrawbarUpdate() {
  if (StartingUp()) return Untouched();
  veld::CATC* atc = core_->atc;
  const std::uint32_t s = veld::ctl_status(core_);
  // A paused program still allows the drawbar; only a run in progress blocks it.
  const bool runningUnpaused = (s & veld::kStRunning) != 0 && (s & veld::kStPaused) == 0;
  const bool enabled = atc != nullptr && atc->IsOperational();
  // True only when atc is not null. The two expressions below test air before they call atc, and
  // that order keeps them off a null pointer.
  const bool air = enabled && atc->IsAirPressureOk();
  CommandUpdate update = Enabled(!runningUnpaused && air && !atc->IsSpindleRotating());
  update.checked = air && atc->IsDrawbarOpen();
  return update;
}

CommandUpdate CommandTable::OutputUpdate(int n) {
  const int bit = veld::ctl_get_output_bit(core_, n);
  // A button wired to the drawbar output follows the drawbar's own rule, so it cannot be enabled
  // when the drawbar command is greyed. ToggleOutput makes the same detour.
  if (bit == kDrawbarOutputBit) return DrawbarUpdate();
  if (bit < 0 || bit >= 512) return Enabled(false);
  CommandUpdate update = Enabled(veld::ctl_output_allowed(core_, bit));
  update.checked = Bits512_Test(&core_->outputStates, bit);
  return update;
}

CommandUpdate CommandTable::InsertStationUpdate(int s) {
  if (StartingUp()) return Untouched();
  veld::CATC* atc = core_->atc;
  // The menu has a fixed range of ids, so indexes beyond the changer's real station count are
  // greyed here.
  if (atc == nullptr || s >= atc->StationCount()) return Enabled(false);
  const int tool = atc->GetStationTool(s);
  CommandUpdate update = Enabled(atc->IsOperational() && atc->IsStationLocationSet(s));
  // Tool 0 stands for no tool. Without the first test, every empty station would be checked while
  // the spindle is empty.
  update.checked = tool != 0 && tool == core_->currentTool;
  char text[160];
  // Stations count from 0 in the code and from 1 on screen: index 2 holding tool 5 reads "Station
  // 3 : (T5 - ...)". The ampersand marks the digit after it as the menu key.
  if (tool != 0) {
    std::snprintf(text, sizeof text, "Station &%d : (T%d - %s)", s + 1, tool, host_.ToolDiameterText(tool).c_str());
  } else {
    std::snprintf(text, sizeof text, "Station &%d", s + 1);
  }
  update.text = text;
  return update;
}

CommandUpdate CommandTable::InitStationUpdate(int s) {
  if (StartingUp()) return Untouched();
  veld::CATC* atc = core_->atc;
  // The null test must stay first, since the later ones call atc. Setting a station's location
  // also needs a homed machine and no program running, because InitStation stores the current
  // position as the location.
  if (atc == nullptr || s >= atc->StationCount() || Running() || !atc->IsOperational() || !Homed() ||
      !Allowed(cmd::kInitStationsRight)) {
    return Enabled(false);
  }
  return Enabled(Standard(cmd::kInitStation + s));
}

std::vector<int> CommandTable::InsertToolMenu() {
  std::vector<int> ids;
  veld::CATC* atc = core_ != nullptr ? core_->atc : nullptr;
  if (atc == nullptr || !atc->IsReadyForRun()) return ids;
  // Capped at the size of the id range. An id past it would no longer be recognised by Handles as
  // a station and could run into other commands.
  for (int s = 0; s < std::min(atc->StationCount(), kStationMenuSize); ++s) ids.push_back(cmd::kInsertStation + s);
  return ids;
}

std::vector<int> CommandTable::InitStationMenu() {
  std::vector<int> ids;
  veld::CATC* atc = core_ != nullptr ? core_->atc : nullptr;
  // Stricter than InsertToolMenu: the changer must also have a station menu. An empty list is the
  // answer whenever a condition fails.
  if (atc == nullptr || !atc->IsReadyForRun() || !atc->HasStationMenu()) return ids;
  for (int s = 0; s < std::min(atc->StationCount(), kStationMenuSize); ++s) ids.push_back(cmd::kInitStation + s);
  return ids;
}

// ---- actions --------------------------------------------------------------------------------

bool CommandTable::Execute(int id) {
  // False means the id does not belong to this table. Every path after this returns true, also
  // when the command is refused or cancelled.
  if (!Handles(id)) return false;
  // A key or a posted command must not pass the item's rule.
  const CommandUpdate state = Update(id);
  // A disabled command counts as handled, so nothing happens. An untouched one goes on, because
  // Update gave no ruling on it.
  if (!state.enabled && !state.untouched) return true;
  for (int bar = 0; bar < 5; ++bar) {
    // The show item and the bar's own Hide item do the same thing: a hidden bar (0) is shown, a
    // visible one is hidden.
    if (id == cmd::kBarPosition + bar || id == cmd::kHideBar[bar]) {
      const int visible = host_.BarVisible(bar);
      if (visible >= 0) host_.ShowBar(bar, visible == 0);
      return true;
    }
    if (id == cmd::kDockableBar[bar]) {
      host_.ToggleDockable(bar);
      return true;
    }
  }
  if (id == cmd::kStandardBar || id == cmd::kOutputsBar || id == cmd::kInputsBar || id == cmd::kAtcBar) {
    host_.ShowToolBar(id, host_.ToolBarVisible(id) == 0);
    return true;
  }
  if (id == cmd::kPreferences) {
    Preferences();
    return true;
  }
  if (core_ == nullptr) return true;
  veld::CATC* atc = core_->atc;
  if (InRange(id, cmd::kInsertStation, kStationMenuSize)) {
    InsertStation(id - cmd::kInsertStation);
    return true;
  }
  if (InRange(id, cmd::kInitStation, kStationMenuSize)) {
    InitStation(id - cmd::kInitStation);
    return true;
  }
  if (InRange(id, cmd::kOutputButton, kIoButtons)) {
    ToggleOutput(id - cmd::kOutputButton);
    return true;
  }
  // Inputs are only displayed, so choosing one does nothing.
  if (InRange(id, cmd::kInputButton, kIoButtons)) return true;
  if (InRange(id, cmd::kWorkCoords, 7)) {
    SelectCoord(id - cmd::kWorkCoords);
    return true;
  }
  switch (id) {
    case cmd::kSetupLibrary:
    case cmd::kToolWizard:
    case cmd::kSelectTool:
    case cmd::kJogSettings:
    case cmd::kActivateJog:
    case cmd::kToolChangerButton:
      host_.Run(id);
      break;
    case cmd::kToolLengthProbe:
      if (veld::ctl_require_homed(core_)) host_.Run(id);
      break;
    case cmd::kOperateAtc:
      atc->Operate(host_.ParentWindow());
      break;
    case cmd::kConfigureAtc:
      atc->Configure();
      break;
    case cmd::kAtcDrawbar:
      Drawbar();
      break;
    case cmd::kLight:
      // The new state is the inverse of the bit as it reads now, so repeated presses alternate
      // once outputStates follows.
      veld::ctl_set_output(core_, kLightOutput, !Bits512_Test(&core_->outputStates, kLightOutput));
      break;
    case cmd::kSetPosition:
      // A false result ends the command before the dialog opens; ZeroPosition has the same guard.
      if (WarnIfATCNotConfigured(core_)) host_.RunSetPosition();
      break;
    case cmd::kZeroPosition:
      ZeroPosition();
      break;
    case cmd::kGotoPosition:
      // No target is passed, so the dialog starts from the current positions. CoordSetup is the
      // caller that passes one.
      if (CheckMachineHomed(core_, 1)) host_.RunGoto(nullptr);
      break;
    case cmd::kHome:
      Home();
      break;
    case cmd::kCoordSetup:
      CoordSetup();
      break;
    case cmd::kOffsets:
      host_.RunOffsets();
      break;
    case cmd::kSpindle:
      veld::ctl_spindle_dialog(core_);
      break;
    case cmd::kBacklash:
      Backlash();
      break;
    case cmd::kSoftLimits:
      host_.RunSoftLimits();
      break;
    case cmd::kInch:
    case cmd::kMetric:
      host_.SetUnits(id == cmd::kInch);
      break;
    case cmd::kFeedhold:
      Feedhold();
      break;
    case cmd::kFeedUp:
      FeedOverride(kFeedStep);
      break;
    case cmd::kFeedDown:
      FeedOverride(-kFeedStep);
      break;
    case cmd::kSaveSettings:
      host_.SaveSettings();
      break;
    case cmd::kRestoreSettings:
      host_.RestoreSettings();
      break;
    default:
      break;
  }
  return true;
}

// The question is skipped when the auxiliary flag is set, but the changer check is not. The beep
// sounds only if the host reports success.
void CommandTable::ZeroPosition() {
  if ((core_->auxFlags.load() & kAuxNoZeroPrompt) == 0 &&
      MessageBoxId(kIdsConfirmZero, veld::MbButtons::YesNo, veld::MbIcon::Question, 1) != veld::IDYES) {
    return;
  }
  if (!WarnIfATCNotConfigured(core_)) return;
  if (host_.ZeroPosition()) host_.Beep();
}

void CommandTable::Feedhold() {
  const std::uint32_t s = veld::ctl_status(core_);
  // Both bits are needed to resume, so a pause with another cause is not released by this key.
  if ((s & veld::kStPaused) != 0 && (s & veld::kStFeedholdPaused) != 0) {
    host_.ResumePaused();
    return;
  }
  if ((s & veld::kStRunning) == 0) return;
  const bool supported = (core_->capabilities.load() & kCapFeedhold) != 0;
  // A core without the capability gets no second request while a feedhold is still active.
  if (!supported && (s & veld::kStFeedholdActive) != 0) return;
  veld::ctl_set_status_flag(core_, veld::kStFeedholdRequest, true);
  // Marks the coming pause as a feedhold. Once the paused bit is set too, the next press takes the
  // resume branch above and the item shows its check mark.
  if (supported) veld::ctl_set_status_flag(core_, veld::kStFeedholdPaused, true);
}

void CommandTable::FeedOverride(double step) {
  if ((core_->pendingWork.load() & veld::kPwOverridesOff) != 0) return;
  // Clamped at both ends: from 0.03 a step down gives 0, not -0.02.
  veld::ctl_set_feed_override(core_, std::clamp(core_->feedOverride + step, 0.0, kFeedMax));
}

void CommandTable::ToggleOutput(int n) {
  const int bit = veld::ctl_get_output_bit(core_, n);
  if (bit == kDrawbarOutputBit) {
    Drawbar();
    return;
  }
  // A button without a usable bit is ignored, which also keeps Bits512_Test inside its 512 bits.
  if (bit < 0 || bit >= 512) return;
  veld::ctl_set_output(core_, bit, !Bits512_Test(&core_->outputStates, bit));
}

void CommandTable::Drawbar() {
  veld::CATC* atc = core_->atc;
  if (atc == nullptr) return;
  // Read before anything moves. The rest of the method uses this earlier state to tell opening
  // from closing.
  const bool open = atc->IsDrawbarOpen();
  // A false result leaves the drawbar and the tool data as they were.
  if (!atc->CheckNotOpen(core_)) return;
  atc->SetDrawbar(!open);
  if (!open) {
    // An open drawbar means the changer no longer knows its tools.
    atc->SetConfigured(false);
    return;
  }
  // Reached only after closing. The tool state is read after this wait so that it describes the
  // closed drawbar.
  vm::sys::SleepMs(kDrawbarSettleMs);
  const int state = atc->GetSpindleToolState();
  // A clamped tool is still the current one, and without a sensor nothing can be concluded, so
  // both cases keep the recorded tool.
  if (state == veld::kSpindleClamped || state == veld::kSpindleNoSensor) return;
  // The drawbar closed on an empty spindle.
  core_->currentTool = 0;
  // Core and changer each record the current tool, so both are cleared. The work offset is applied
  // last, when the core's tool is already 0.
  atc->SetCurrentTool(veld::kAtcStationUnknown);
  veld::ctl_apply_work_offset(core_);
}

void CommandTable::InsertStation(int s) {
  veld::CATC* atc = core_->atc;
  if (atc == nullptr) return;
  int tool = atc->GetStationTool(s);
  // An empty station cannot be inserted, so the operator is asked for its tool first. The station
  // is read again afterwards because the dialog can be accepted with the tool still at 0.
  if (tool == 0) {
    if (!host_.AskStationTool(s)) return;
    tool = atc->GetStationTool(s);
    if (tool == 0) {
      MessageBoxId(kIdsStationEmpty);
      return;
    }
    host_.RedrawToolChanger();
  }
  // Choosing the station of the tool already in the spindle means taking it out. With tool 5
  // current, the question is "Remove Tool 5?" and yes loads tool 0, the empty spindle.
  const bool removing = tool == core_->currentTool;
  if (Ask(removing ? kIdsRemoveTool : kIdsInsertTool, tool) != veld::IDYES) return;
  host_.LoadSpindleTool(removing ? 0 : tool);
}

void CommandTable::InitStation(int s) {
  veld::CATC* atc = core_->atc;
  if (atc == nullptr) return;
  std::string reason;
  // The changer fills in the reason when it refuses, and that text is shown as it is.
  if (!atc->CanSetStationLocation(s, &reason)) {
    MessageBoxTilde(reason.c_str());
    return;
  }
  if (Ask(kIdsConfirmStationLocation, s + 1) != veld::IDYES) return;
  double position[4] = {};
  // The position is read after the operator's yes, so the location is where the machine stands
  // then. Only the first three axes are stored.
  veld::ctl_get_positions(core_, position);
  if (atc->SetStationLocation(s, position[0], position[1], position[2])) Tell(kIdsStationInitialized, s + 1);
}

void CommandTable::SelectCoord(int n) {
  if (n == core_->currentCoordSys) return;
  host_.SelectCoordSystem(n);
}

// Copies the core's systems into the dialog's row order, lets the host edit them, and writes them
// back only when the dialog is accepted.
void CommandTable::CoordSetup() {
  const int n = core_->coordSysCount;
  const int axes = std::min<int>(core_->axisCount, 4);
  // One row more than there are user systems, for the work system. Rows start at zero, so a system
  // or axis that the core lacks shows 0.
  std::vector<std::array<double, 4>> rows(static_cast<std::size_t>(n) + 1, std::array<double, 4>{});
  const auto& systems = core_->coordSystems;
  // Core row 0 is the work system, rows 1..n the user systems; the dialog lists the work system last.
  auto coreRow = [n](int row) { return row == n ? 0 : row + 1; };
  // With n = 6, dialog rows 0 to 5 take core rows 1 to 6, and dialog row 6 takes core row 0.
  for (int row = 0; row <= n; ++row) {
    const int from = coreRow(row);
    if (from >= static_cast<int>(systems.size())) continue;
    for (int a = 0; a < axes; ++a) rows[row][a] = systems[from][a];
  }
  // The same mapping turned round: current system 0 becomes row n, and system 2 becomes row 1. The
  // selection after the dialog undoes it.
  int active = core_->currentCoordSys == 0 ? n : core_->currentCoordSys - 1;
  const int result = host_.RunSetupCS(rows, active);
  if (result == vm::ui::kIdCancel || result == 0) return;
  for (int row = 0; row <= n; ++row) {
    const int to = coreRow(row);
    if (to >= static_cast<int>(core_->coordSystems.size())) continue;
    // Only the machine's own axes are written, so the values of the others stay as they were in
    // the core.
    for (int a = 0; a < axes; ++a) core_->coordSystems[to][a] = rows[row][a];
  }
  // Selected after the rows are stored, so the host finds the edited offsets in the core.
  host_.SelectCoordSystem(active == n ? 0 : active + 1);
  if (result == kGotoOffsetButton) {
    double target[4] = {};
    // Read after the selection above, so the target comes from the system just made active. The
    // dialog gets a local copy, not the core's array.
    std::copy(core_->totalOffset, core_->totalOffset + 4, target);
    host_.RunGoto(target);
  }
}

void CommandTable::Preferences() {
  SecurityTable& rights = host_.Rights();
  if (!rights.IsAllowed(static_cast<std::uint16_t>(cmd::kPreferences))) {
    if (MessageBoxId(kIdsNotAuthorized, veld::MbButtons::OkCancel, veld::MbIcon::Warning) != veld::IDOK) return;
    if (host_.EnterAdminPassword() != 1) return;
    // Set before the dialog opens and not reset here, so administrator mode lasts beyond this
    // dialog.
    rights.off = 1;
    LogPrintf(LOG_WARNING, "User rights: mode changed to administrator");
  }
  host_.RunPreferences();
}

void CommandTable::Backlash() {
  // The question is asked only on a homed machine, as only there is a reference point lost.
  // Otherwise the dialog opens at once.
  if (Homed() && MessageBoxId(kIdsBacklashRehome, veld::MbButtons::YesNo, veld::MbIcon::Question) != veld::IDYES) {
    return;
  }
  host_.RunBacklash();
}

void CommandTable::Home() {
  int mode = 0;
  if (host_.RunRefPt(mode) != vm::ui::kIdOk) return;
  // Mode 0 passes true and false, mode 1 true and true, mode 2 false and false. Any result but OK
  // leaves the reference point alone.
  veld::ctl_ref_point(core_, mode != 2, mode == 1);
}
