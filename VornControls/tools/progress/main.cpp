// The progress-window program: shows dialog 206 and follows the commands it reads on its input
// (see ProgressWindowProtocol.h); writes "cancel" when the user asks to cancel; ends when its input
// ends.
#include <QSocketNotifier>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "ControllerProgressWindow.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    vm::ui::Application application(argc, argv);
    vm::vorn::ControllerProgressWindow window;
    window.SetCancelListener([] {
        static const char kLine[] = "cancel\n";
        [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    });

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) return;
        if (got <= 0) {
            input.setEnabled(false);
            application.Quit(0);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            vm::vorn::ProgressCommand command;
            if (vm::vorn::DecodeProgressCommand(std::string_view(pending).substr(0, end), command)) window.Apply(command);
            pending.erase(0, end + 1);
        }
        if (pending.size() > 65536) pending.clear();  // no line is that long
    });
    return application.Run();
}
