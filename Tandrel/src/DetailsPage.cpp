/*
 * Renders one machine's details as an HTML page and keeps that page in a temporary file.
 * DetailsPageHtml reads the options from the machine's option manager and passes names and
 * descriptions through HtmlEscape before they enter the markup. CDetailsPageFile creates its
 * folder and file on the first write, reuses them for later pages and removes them when it is
 * destroyed.
 */
#include "Tandrel/DetailsPage.h"

#include <fstream>
#include <system_error>

#include "Tandrel/MachineTree.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/sys/Files.h"

namespace tandrel {

// Works in one pass over the input, so the ampersands it writes itself are not escaped a second
// time.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string DetailsPageHtml(const MachineIdent& machine, IOptionMgr* manager) {
  using vm::com::CheckCall;
  vm::com::Require(manager);
  std::string page =
      "<HTML><HEAD><STYLE type='text/css'> .optCol {margin-left: 10px; }</STYLE></HEAD>"
      "<BODY oncontextmenu='return false'>";
  // The page file is written as text: its one line feed is a carriage return and a line feed.
  page += "<H1>" + HtmlEscape(GetControlTypeName(machine.m_nType)) + " - " + HtmlEscape(PlatformName(manager)) +
          "</H1>\r\n<H2>" + HtmlEscape(machine.m_strDescription) + "</H2>";
  page += "<table width='100%' align='center' BORDER=1 bordercolor='BLACK'><CAPTION><B>Machine Options</B></CAPTION>";
  SHORT count = 0;
  CheckCall(manager->get_OptionCount(&count), manager);
  for (SHORT i = 0; i < count; ++i) {
    vm::com::ComPtr<IUnknown> item;
    CheckCall(manager->get_Option(i, item.ReleaseAndGetAddressOf()), manager);
    vm::com::ComPtr<IVMKOptionObj> option;
    // An entry that is missing or lacks the option interface ends the page with an exception
    // instead of leaving a silent gap.
    if (!item || FAILED(item.As(&option)) || !option) {
      throw vm::com::ComError(E_POINTER, IVMKOptionObj::kIid, vm::com::ErrorMessage(E_POINTER));
    }
    LONG flags = 0, installed = 0;
    CheckCall(option->get_Flags(&flags), option.Get());
    // Bit 0 of the flags hides an option even when it is installed.
    if (flags & 1) continue;
    CheckCall(option->get_Installed(&installed), option.Get());
    if (installed == 0) continue;
    vm::com::Bstr name;
    CheckCall(option->get_FriendlyName(name.ReleaseAndGetAddressOf()), option.Get());
    page += "<TR><TD><DIV class='optCol'>" + HtmlEscape(name.Str()) + "</DIV></TD></TR>";
  }
  page += "</table>";
  LONG version = 0;
  CheckCall(manager->get_Version(&version), manager);
  // The low byte is the minor number: 0x201 is 513, and 513 / 256 = 2 with remainder 1 gives
  // "2.1".
  page += "<br>Version: " + std::to_string(version / 256) + "." + std::to_string(version % 256) + "<br>";
  page += "</BODY></HTML>";
  return page;
}

// The error code overload keeps a file system failure from throwing out of the destructor.
CDetailsPageFile::~CDetailsPageFile() {
  std::error_code error;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
}

bool CDetailsPageFile::Write(const std::string& html) {
  if (file_.empty()) {
    // Private to this process: a folder only its user can enter, a file made exclusively.
    auto folder = vm::sys::CreateTempFolder("VRNC");
    if (!folder) return false;
    // Stored before the file is made, so the destructor removes the folder even if the next step
    // fails.
    folder_ = *folder;
    auto file = vm::sys::CreateTempFile("VRNC", ".htm", folder_);
    if (!file) return false;
    file_ = file->path;
  }
  // Truncating drops the previous page, so a shorter one leaves no old tail behind.
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out << html;
  // Flushing first brings a late write error into the stream's state, which is the result.
  return static_cast<bool>(out.flush());
}

}  // namespace tandrel
