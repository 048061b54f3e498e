#pragma once
// The controller details box and the about box as plain models; the program puts widgets on them.
#include <string>

#include "platform/ui/DialogModel.h"

namespace veld {
struct CtlCore;
}

inline constexpr int kIdcDetailsText = 1301;
inline constexpr int kIdcAboutDetails = 1302;
// The splash window's picture (resource 243) on its one button.
inline constexpr int kSplashPictureResource = 243;
inline constexpr int kIdcSplashPicture = 1147;

// "Details": the installed options the controller's driver lists, read-only.
class CDlgCtlDetails : public vm::ui::DialogModel {
 public:
  std::string m_strDetails;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

// The about box. "&Details..." is offered only when the core's driver has a details box.
class CDlgAbout : public vm::ui::DialogModel {
 public:
  explicit CDlgAbout(veld::CtlCore* core);
  bool OnInitDialog() override;
  bool DetailsOffered() const { return detailsOffered_; }
  // The product, maker and version lines.
  static std::string AboutText();

 private:
  void ShowDetails();
  veld::CtlCore* core_;
  bool detailsOffered_ = false;
};
