/*
 * Builds the toolkit, then the application object, then a frame attached to that object's core,
 * and takes them down in the reverse order. Tests get their frame from NewFrame, which may be
 * called again to play a second start on the same profile, and drive it by pumping events or
 * setting the core's status word.
 */
#pragma once
// A main frame on the offscreen display over an application object with a scripted host.
#include "ShellFixture.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/MainFrame.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>

#include <functional>
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/testing/UiTest.h"

class MainFrameFixture : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    vm::ui::testing::ToolkitApp();
    int argc = 0;
    ui_ = std::make_unique<vm::ui::Application>(argc, nullptr);
    app_ = std::make_unique<CQOVA32App>(host_);
    GetAppProfile().SetProfileName(data_ + "VELDMARK.ini");
  }
  void TearDown() override {
    // The frame goes first, and the pump lets its deferred deletions finish while the application
    // object still exists.
    frame_.reset();
    Pump();
    app_.reset();
    ui_.reset();
    ShellTest::TearDown();
  }
  CMainFrame& NewFrame() {
    // The old frame must be gone before a new one is made, so two never exist together.
    frame_.reset();
    Pump();
    frame_ = std::make_unique<CMainFrame>();
    frame_->SetAcceleratorFile(data_ + "AccelTbl.dat");
    frame_->AttachCore(app_->Core());
    EXPECT_EQ(frame_->Create(), 0);
    return *frame_;
  }
  bool PumpUntil(const std::function<bool()>& pred) { return vm::ui::testing::PumpUntil(pred); }
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      // Deferred deletions are asked for by name because processEvents alone does not carry them
      // out when no event loop is running. Three rounds catch events posted by other events.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  static std::vector<int> CommandIds(QToolBar* bar, CMainFrame& frame) {
    std::vector<int> ids;
    for (QAction* action : bar->actions()) {
      int id = 0;
      for (int candidate : {57600, 57601, 57603, 57635, 57634, 57637, 57607, 57670, 57669, 59403, 59404,
                            32855, 32782, 32771, 32775, 32776, 32943, 32849, 32791, kCmdToolChangerButton}) {
        if (frame.Command(candidate) == action) id = candidate;
      }
      // An action that matches no candidate also gives 0, so a new button must be added to the
      // list above.
      ids.push_back(action->isSeparator() ? 0 : id);
    }
    return ids;
  }
  void SetStatus(std::uint32_t bits) { app_->Core()->statusWord.store(bits); }

  std::unique_ptr<vm::ui::Application> ui_;
  std::unique_ptr<CQOVA32App> app_;
  std::unique_ptr<CMainFrame> frame_;
};

