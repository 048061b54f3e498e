// "ATC Terminal Window": the XT unit's text console, with the unit's line ends made into the
// edit's.
#include <cctype>

#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"

namespace veld {

namespace atc_terminal_detail {

// Carries text both ways between the unit and the console: OnTimer drains received bytes through
// AppendTerminalByte, and OnChar sends keys. The link is in terminal mode from OnInitDialog until
// Done or the destructor returns it to host mode.
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kFormFeed = 12;

}  // namespace atc_terminal_detail

// A bell ends the line just as a carriage return does, and a form feed is dropped: "OK" followed
// by byte 13 becomes "OK\r\n".
void AppendTerminalByte(std::string& text, std::uint8_t byte) {
  using namespace atc_terminal_detail;
  if (byte == kFormFeed) return;
  if (byte == kBell || byte == '\r') {
    text += "\r\n";
    return;
  }
  text += static_cast<char>(byte);
}

CDlgATCTerminal::CDlgATCTerminal(CAtcXT& atc) : m_atc(atc) {
  MapCommand(kIdcTerminalClear, [this] { Controls().SetText(kIdcTerminalEdit, ""); });
}

CDlgATCTerminal::~CDlgATCTerminal() {
  if (m_atc.m_pLink != nullptr) m_atc.m_pLink->EnterHostMode(0);
}

bool CDlgATCTerminal::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  if (m_atc.m_pLink != nullptr) m_atc.m_pLink->EnterTerminalMode(0);
  return true;
}

std::string CDlgATCTerminal::OnTimer() {
  std::string all;
  std::uint8_t byte = 0;
  bool more = true;
  // The size test comes before ReadByte, so a full chunk loses no byte and leaves more true for
  // another round.
  while (more) {
    std::string chunk;
    while (chunk.size() < kTerminalChunk && (more = m_atc.ReadByte(&byte) != 0)) AppendTerminalByte(chunk, byte);
    all += chunk;
  }
  return all;
}

std::string CDlgATCTerminal::OnChar(char c, bool shift) {
  // The cast is needed because isprint is undefined for negative char values.
  if (!std::isprint(static_cast<unsigned char>(c))) return {};
  const char sent = shift ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  m_atc.WriteByte(static_cast<std::uint8_t>(sent));
  return std::string(1, sent);
}

void CDlgATCTerminal::Done() {
  const bool hostMode = m_atc.m_pLink != nullptr && m_atc.m_pLink->EnterHostMode(0) == kXtOk;
  // A missing link counts as failure; m_bShift lets the operator leave anyway.
  if (!hostMode && !m_bShift) {
    ShowMessage(kTerminalExitFailed);
    return;
  }
  EndDialog(vm::ui::kIdCancel);
}

void CDlgATCTerminal::OnOK() { Done(); }

void CDlgATCTerminal::OnCancel() { Done(); }

}  // namespace veld
