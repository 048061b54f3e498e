/*
 * Remembers whether MDI child windows were last maximized or restored, as one bit of the
 * application flags, and opens new ones accordingly. An event filter on the frame turns window
 * state changes into system commands, and these set or clear the bit. The flags come through
 * installed accessors or else from the profile. Tooltip texts for the tools of outputs and inputs
 * are worked out here too.
 */
#include "VELDMARK/shell/doc/CMDIOwnerDrawChildWnd.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/MachineState.h"
#include "platform/ui/Frame.h"

namespace {
std::function<std::uint32_t()> g_getFlags;
std::function<void(std::uint32_t)> g_setFlags;

constexpr int kFirstOutputTool = 39000;
constexpr int kFirstInputTool = 39300;
constexpr int kToolRange = 128;
constexpr std::size_t kMaxTipLength = 80;
}  // namespace

// Each accessor is tested by itself, so an empty one sends just that direction to the profile.
void CMDIOwnerDrawChildWnd::SetAppFlagsAccess(std::function<std::uint32_t()> get,
                                              std::function<void(std::uint32_t)> set) {
  g_getFlags = std::move(get);
  g_setFlags = std::move(set);
}

std::uint32_t CMDIOwnerDrawChildWnd::AppFlags() {
  if (g_getFlags) return g_getFlags();
  return static_cast<std::uint32_t>(GetAppProfile().GetProfileInt("Settings", "AppFlags", 0));
}

void CMDIOwnerDrawChildWnd::SetAppFlags(std::uint32_t flags) {
  if (g_setFlags) {
    g_setFlags(flags);
    return;
  }
  GetAppProfile().WriteProfileInt("Settings", "AppFlags", static_cast<int>(flags));
}

std::uint32_t CMDIOwnerDrawChildWnd::FlagsAfterSysCommand(std::uint32_t appFlags, int command) {
  // The system uses the low four bits of a system command itself, so they are masked off: 0xF032
  // compares as 0xF030.
  switch (command & 0xFFF0) {
    case kSysMaximize: return appFlags & ~kAppFlagRestoredChildren;
    case kSysRestore: return appFlags | kAppFlagRestoredChildren;
    default: return appFlags;
  }
}

void CMDIOwnerDrawChildWnd::OnSysCommand(int command) {
  const std::uint32_t before = AppFlags();
  const std::uint32_t after = FlagsAfterSysCommand(before, command);
  // Written only on a change, so repeated commands cause no needless profile writes.
  if (after != before) SetAppFlags(after);
}

bool CMDIOwnerDrawChildWnd::ToolTipText(const veld::CtlCore* core, int toolId, std::string& text) {
  if (core == nullptr) return false;
  const bool output = toolId >= kFirstOutputTool && toolId < kFirstOutputTool + kToolRange;
  const bool input = toolId >= kFirstInputTool && toolId < kFirstInputTool + kToolRange;
  if (!output && !input) return false;
  // Tool 39005 asks for output 5 and tool 39305 for input 5; each range ends after 128 tools, at
  // 39127 and 39427. A negative bit means no tip.
  const int bit = output ? veld::ctl_get_output_bit(core, toolId - kFirstOutputTool)
                         : veld::ctl_get_input_bit(core, toolId - kFirstInputTool);
  if (bit < 0) return false;
  const char* name = output ? veld::ctl_output_name(core, bit) : veld::ctl_input_name(core, bit);
  // Without a configured name: the core's own defaults.
  text = name != nullptr && *name != '\0' ? name : (output ? "Output" : "Input");
  if (text.size() > kMaxTipLength) text.resize(kMaxTipLength);
  return true;
}

CMDIOwnerDrawChildWnd::CMDIOwnerDrawChildWnd(vm::ui::MdiChildFrame* frame) : QObject(frame) {}

CMDIOwnerDrawChildWnd* CMDIOwnerDrawChildWnd::Attach(vm::ui::MdiChildFrame* frame) {
  if (frame == nullptr) return nullptr;
  // The frame is the QObject parent and deletes this object with itself.
  auto* behaviour = new CMDIOwnerDrawChildWnd(frame);
  if (OpensMaximized(AppFlags())) frame->showMaximized();
  // Installed after showMaximized, so that opening the frame is not taken for the operator
  // maximizing it.
  frame->installEventFilter(behaviour);
  return behaviour;
}

bool CMDIOwnerDrawChildWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    auto* frame = static_cast<QWidget*>(watched);
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMax = (change->oldState() & Qt::WindowMaximized) != 0;
    const bool isMax = frame->isMaximized();
    // Going from maximized to minimized is not a restore, so the bit stays as it is then.
    if (isMax && !wasMax) OnSysCommand(kSysMaximize);
    else if (wasMax && !isMax && !frame->isMinimized()) OnSysCommand(kSysRestore);
  }
  return QObject::eventFilter(watched, event);
}
