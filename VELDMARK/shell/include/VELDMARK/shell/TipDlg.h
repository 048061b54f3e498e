#pragma once
// The tip of the day: tips read one at a time from "Tips.txt", going on where the last showing
// stopped and starting again from the first tip when the file changes. Kept in section "Tip" of
// the application profile: `StartUp` (1: do not show at start-up), `FilePos` and `TimeStamp`.
#include <fstream>
#include <string>

#include "platform/ui/DialogModel.h"

inline constexpr int kIdcTipPicture = 1260;
inline constexpr int kIdcTipNext = 1261;
inline constexpr int kIdcTipShowAtStartup = 1262;
inline constexpr int kIdcTipText = 1263;
inline constexpr int kTipPictureResource = 262;
inline constexpr int kIdsTipsFileTrouble = 108;
inline constexpr int kIdsTipsFileMissing = 107;
// The command that shows the tip.
inline constexpr int kIdTipOfTheDay = 104;

class CTipDlg : public vm::ui::DialogModel {
 public:
  // Reads the settings, opens the tips file and reads the first tip.
  CTipDlg();
  // Remembers where the next tip starts.
  ~CTipDlg() override;

  int m_bStartup = 1;   // "&Show Tips on Startup"
  std::string m_strTip;

  bool FileOpen() const { return file_.is_open(); }
  bool OnInitDialog() override;
  void OnOK() override;
  // "&Next Tip".
  void NextTip();

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  void ReadTip();
  std::ifstream file_;
};

// Whether the tip is to be shown at start-up (the check box left ticked the last time).
bool ShowTipAtStartup();
