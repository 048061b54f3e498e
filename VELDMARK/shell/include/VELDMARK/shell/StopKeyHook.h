#pragma once
// Ctrl+Space stops the machine from any window of the program.
#include <functional>

namespace vm::ui {
struct KeyEvent;
}

namespace veld {

// Command "&Stop\tCtrl-Space".
inline constexpr int kCmdStop = 32776;

// True for the space key with Ctrl held: press, repeat and release alike.
bool IsStopKey(const vm::ui::KeyEvent& key);

// A keyboard hook that calls `postStop` for the stop key and eats it; every other key passes on.
std::function<bool(const vm::ui::KeyEvent&)> MakeStopKeyHook(std::function<void()> postStop);

}  // namespace veld
