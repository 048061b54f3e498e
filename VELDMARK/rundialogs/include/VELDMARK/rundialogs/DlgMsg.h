#pragma once
// The operator message bar at the bottom of the main window: the message button, and the
// Continue and Stop buttons of a pause. The hosting frame creates it with its host and places
// its widget; worker threads reach it only through BarMessages.h.
#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <string>

#include "VELDMARK/rundialogs/MsgBarPause.h"
#include "platform/ui/Window.h"

namespace veld {

class MsgBarHost;

// The owner-drawn message button: a 3D frame, the background colour one pixel inside it and
// the text centred ("Arial", sized from the button's height).
class CBtnMessage : public QAbstractButton {
 public:
  CBtnMessage(MessageText& text, QWidget* parent);
  // Shows text in the colours of the index (nothing when it is shown already).
  void SetText(const std::string& text, int colourIndex);
  void RestoreText(bool force);
  // The default text; null: the button's window text.
  void SetDefaultText(const char* text);
  // The button's window text (its template).
  void SetWindowText(const std::string& text) { windowText_ = text; }
  const std::string& WindowText() const { return windowText_; }
  const MessageText& State() const { return text_; }
  QFont CurrentFont() const;
  // The font the text is drawn with: CurrentFont made as much smaller as the text needs to fit
  // the button's inside (TextRect) in height and width.
  QFont PaintFont() const;
  QRect TextRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MessageText& text_;
  std::string windowText_;
};

// A bar button drawn in its up, down and focus faces; Enter and F5 continue, other characters
// are swallowed.
class CBarBmpBtn : public QAbstractButton {
 public:
  CBarBmpBtn(int id, QWidget* parent);
  int Id() const { return id_; }
  QSize sizeHint() const override { return QSize(28, 28); }
  void SetKeyListener(std::function<void()> onContinueKey) { continueKey_ = std::move(onContinueKey); }
  // Called with the button's id when the mouse comes over it.
  void SetHoverListener(std::function<void(int)> onHover) { hover_ = std::move(onHover); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  int id_;
  std::function<void()> continueKey_;
  std::function<void(int)> hover_;
};

class CDlgMsg : public QWidget, public vm::ui::Window, private MsgBarView {
 public:
  // Colours from the application profile's `Display` section.
  explicit CDlgMsg(MsgBarHost& host, QWidget* parent = nullptr);
  CDlgMsg(MsgBarHost& host, MsgColourSets colours, QWidget* parent);
  ~CDlgMsg() override;

  // The bar of the process while it exists (the run thread's messages go there).
  static vm::ui::WindowHandle BarWindow();

  void SetMessage(const std::string& text, int colourIndex) { pause_.SetMessage(text, colourIndex); }
  void ShowPauseMessage(const std::string& text, bool useSavedText, bool startOfRun) {
    pause_.ShowPauseMessage(text, useSavedText, startOfRun);
  }
  bool ContinueIfPaused() { return pause_.ContinueIfPaused(); }
  void CheckPause() { pause_.CheckPause(); }
  void OnContinue() { pause_.OnContinue(); }
  void OnStop() { pause_.OnStop(); }
  void EndPause(bool resume) { pause_.EndPause(resume); }
  // Chain to another program file (message 1242): 1 switched, 2 failed or cancelled.
  int OnChain(const std::string& fileName);

  MsgBarPause& Pause() { return pause_; }
  CBtnMessage* MessageButton() const { return message_; }
  CBarBmpBtn* ContinueButton() const { return continue_; }
  CBarBmpBtn* StopButton() const { return stop_; }
  QWidget* Widget() override { return this; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Build();
  void Layout();
  void OnFirstLayout();
  void OnIdle();
  void HoverButton(int id);

  // MsgBarView
  void TextChanged() override;
  void ShowContinue(bool shown) override;
  void ShowStop(bool shown) override;
  void FocusContinue() override;
  void StartPauseTimer() override;
  void KillPauseTimer() override;
  bool PauseTimerRunning() const override;
  bool WaitWhile(const std::function<bool()>& busy, int timeoutMs) override;

  MsgBarHost& host_;
  MsgBarPause pause_;
  CBtnMessage* message_ = nullptr;
  CBarBmpBtn* stop_ = nullptr;
  CBarBmpBtn* continue_ = nullptr;
  bool firstLayoutPending_ = true;
  bool toolTipStatusShown_ = false;
  bool pauseTimerOn_ = false;
  bool smallScreen_ = false;
};

}  // namespace veld
