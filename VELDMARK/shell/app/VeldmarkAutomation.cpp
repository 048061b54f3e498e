#include "VeldmarkAutomation.h"

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VeldmarkHost.h"
#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QEvent>

bool VeldmarkAutomation::IsMainWindowVisible() {
  const CMainFrame* frame = host_.Frame();
  return frame != nullptr && frame->isVisible();
}

void VeldmarkAutomation::ShowMainWindow(bool show) {
  CMainFrame* frame = host_.Frame();
  if (frame == nullptr) return;
  if (show) {
    frame->show();
    frame->raise();
    for (const QPointer<QWidget>& popup : hiddenPopups_)
      if (popup != nullptr) popup->show();
    hiddenPopups_.clear();
    return;
  }
  for (QWidget* child : frame->findChildren<QWidget*>()) {
    if (child->isWindow() && child->isVisible()) {
      hiddenPopups_.emplace_back(child);
      child->hide();
    }
  }
  frame->hide();
}

int VeldmarkAutomation::GetRunMode() { return app_.GetRunMode(); }

void VeldmarkAutomation::CloseApplication() {
  // Posted: the last release may come while a call is being taken apart, or from the server's
  // thread as the program ends (the post then fails and nothing happens).
  VeldmarkHost* host = &host_;
  application_.Post([host] {
    if (CMainFrame* frame = host->Frame()) {
      LogPrintf(LOG_VERBOSE, "Automation: the last client let go of a hidden program: it ends");
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    }
  });
}

std::vector<veld::AutomationDocument> VeldmarkAutomation::OpenDocuments() {
  std::vector<veld::AutomationDocument> out;
  for (CNCDoc* doc : OpenNcDocuments()) out.push_back({doc, doc->PathName(), doc->IsRunLocked(), doc->IsModified()});
  return out;
}

bool VeldmarkAutomation::OpenDocument(const std::string& path) {
  CMainFrame* frame = host_.Frame();
  return frame != nullptr && OpenNcDocument(*frame, path) != nullptr;
}

void VeldmarkAutomation::CloseDocument(const void* handle) {
  CMainFrame* frame = host_.Frame();
  if (frame == nullptr) return;
  for (CNCDoc* doc : OpenNcDocuments()) {
    if (doc != handle) continue;
    doc->SetModifiedFlag(false);
    CloseNcDocument(*frame, doc);
    // A closed window goes (and the document with its last window) only when its deferred
    // deletion runs: run it now, so a client that asks next finds the file closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return;
  }
}
