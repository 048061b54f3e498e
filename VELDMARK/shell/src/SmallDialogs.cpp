/*
 * Backs a dialog that exchanges a details text with its control, and an about box whose details
 * button depends on the core having details to show. OnInitDialog sets the flag that ShowDetails
 * checks.
 */
#include "VELDMARK/shell/SmallDialogs.h"

#include "VELDMARK/core/CtlCore.h"
#include "platform/ui/DataExchange.h"

void CDlgCtlDetails::DoDataExchange(vm::ui::DataExchange& dx) { dx.Text(kIdcDetailsText, m_strDetails); }

CDlgAbout::CDlgAbout(veld::CtlCore* core) : core_(core) {
  MapCommand(kIdcAboutDetails, [this] { ShowDetails(); });
}

bool CDlgAbout::OnInitDialog() {
  const bool loaded = vm::ui::DialogModel::OnInitDialog();
  // True makes this call the query, false in ShowDetails the display.
  detailsOffered_ = core_ != nullptr && veld::ctl_show_control_details(core_, true) != 0;
  Controls().Enable(kIdcAboutDetails, detailsOffered_);
  return loaded;
}

void CDlgAbout::ShowDetails() {
  if (!detailsOffered_) return;
  // The about box waits while the details are shown.
  Controls().Enable(kIdcAboutDetails, false);
  veld::ctl_show_control_details(core_, false);
  Controls().Enable(kIdcAboutDetails, true);
}

std::string CDlgAbout::AboutText() {
  return "VELDMARK\nMachine control for CNC mills and routers\nDravik\nVersion 1.0";
}
