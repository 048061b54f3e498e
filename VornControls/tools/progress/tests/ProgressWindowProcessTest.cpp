/*
 * Exercises the progress window across the process boundary, from both ends. One test feeds
 * encoded commands straight to the real window program, two run the CProgressWindowProcess wrapper
 * against ordinary shell programs, and the last checks that encoding and decoding a command line
 * agree.
 */
#include "VornControls/tools/ProgressWindowProcess.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

#include "VornControls/tools/ProgressWindowProtocol.h"
#include "platform/sys/Event.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"

namespace vm::vorn::testing {
namespace {

TEST(ProgressWindowProgram, RunsASessionAndEndsWithItsInput) {
    sys::UniqueFd channel;
    auto program = sys::Process::StartConnected(sys::ProgramFolder() / kProgressWindowProgram, {}, &channel);
    ASSERT_TRUE(program);
    std::string session;
    // The unknown command is in the session to show that it is skipped and does not end the
    // program.
    for (const auto& [command, argument] : {std::pair{"title", "Updating Firmware"}, {"text", "Line one\nline two"},
                                           {"pos", "30"}, {"cancel-enabled", "0"}, {"show", ""}, {"unknown", "x"}})
        session += EncodeProgressCommand(command, argument);
    // MSG_NOSIGNAL turns a write to a program that has already ended into a failed assertion
    // instead of a SIGPIPE that kills the test run.
    ASSERT_EQ(static_cast<ssize_t>(session.size()), ::send(channel.Get(), session.data(), session.size(), MSG_NOSIGNAL));
    ::shutdown(channel.Get(), SHUT_WR);
    // The program quits with 0 when its read returns end of input, which the shutdown of the write
    // side brings about; the channel itself is still open here.
    EXPECT_EQ(0, program->Wait());
}

TEST(ProgressWindowProcess, SendsCommandsAndHearsTheCancelRequests) {
    // A stand-in for the window program: answers two cancel requests, then copies its input out.
    sys::Event cancelled(false, false);
    int cancels = 0;
    // The script's read blocks until the title line arrives, so no cancel comes before SetTitle.
    // The "noise" line must not be counted, and cat keeps the program alive until its input ends.
    auto window = CProgressWindowProcess::Start(
        "/bin/sh", {"-c", "read first; echo cancel; echo noise; echo cancel; cat >/dev/null"}, [&] {
            ++cancels;
            if (cancels == 2) cancelled.Set();
        });
    ASSERT_TRUE(window);
    window->SetTitle("Caption");
    ASSERT_TRUE(cancelled.Wait(30000));
    window->SetText("more");  // still accepted
    window.reset();           // ends the program's input; does not wait for anything else
    EXPECT_EQ(2, cancels);
}

TEST(ProgressWindowProcess, AProgramThatEndsAtOnceIsHarmless) {
    auto window = CProgressWindowProcess::Start("/bin/true", {}, nullptr);
    ASSERT_TRUE(window);
    for (int i = 0; i < 1000; ++i) window->SetPos(i % 101);  // writes after its end fail quietly
    // A program that does not exist is reported by Start itself, as a null result.
    EXPECT_FALSE(CProgressWindowProcess::Start(sys::ProgramFolder() / "no-such-program", {}, nullptr));
}

TEST(ProgressWindowProtocol, TextsSurviveTheLineForm) {
    // The literal backslash followed by n must not come back as a line break, and a carriage
    // return is dropped in transit, hence the erase below.
    const std::string texts[] = {"", "plain", "two\nlines", "back\\slash\\n", "trailing \\", "a\r\nb"};
    for (const std::string& text : texts) {
        const std::string line = EncodeProgressCommand("text", text);
        ASSERT_EQ('\n', line.back());
        EXPECT_EQ(line.size() - 1, line.find('\n')) << text;  // one line whatever the text holds
        ProgressCommand decoded;
        ASSERT_TRUE(DecodeProgressCommand(std::string_view(line).substr(0, line.size() - 1), decoded));
        EXPECT_EQ("text", decoded.command);
        std::string expected = text;
        std::erase(expected, '\r');
        EXPECT_EQ(expected, decoded.argument) << text;
    }
    ProgressCommand decoded;
    EXPECT_FALSE(DecodeProgressCommand("", decoded));
    ASSERT_TRUE(DecodeProgressCommand("show", decoded));
    EXPECT_EQ("show", decoded.command);
    EXPECT_EQ("", decoded.argument);
}

}  // namespace
}  // namespace vm::vorn::testing
