#pragma once
// The module's about box (dialog 2, "About VornControls"): the version text of the control that
// shows it and an extra line of information. The terminal, the command prompt and the controller
// control show it from their AboutBox members.
#include <string>

class QWidget;

namespace vm::vorn {

inline constexpr int kIdcAboutVersion = 212;
inline constexpr int kIdcAboutExtra = 213;
inline constexpr const char* kAboutBoxCaption = "About VornControls";
inline constexpr const char* kVornControllerVersionText = "Vorn Controller Build 5563";

// What the box shows.
struct CVornAboutBox {
    std::string version;
    std::string extra;  // empty: the line stays empty
};

// Shows the box modally over the parent (none without an application with a user interface).
void ShowAboutBox(const std::string& version, const std::string& extra, QWidget* parent = nullptr);

// The box's window, not shown, for containers and tests that place or picture it themselves.
QWidget* CreateAboutBoxWindow(const CVornAboutBox& box, QWidget* parent = nullptr);

}  // namespace vm::vorn
