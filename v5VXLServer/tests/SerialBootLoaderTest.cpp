// The boot-loader download of the serial link against a scripted boot loader on the far end of a
// pseudo-terminal. The download's long waits run on a manual clock whose sleeps move it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/host/PackedBlock.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/SerialController.h"
#include "v5VXLServer/testing/ScriptedZbp2Controller.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
// Ties the fixture's two halves together: the pseudo-terminal is registered under this port number
// and the link opens the same number.
constexpr int16_t kLoaderPort = 12;

// A boot loader that waits for each expected text in turn and answers it. It goes on recording
// what the host sends until it is destroyed, or, with `leaveAfterLast`, stops reading once the
// last step is answered (so that a controller can take the line over).
class ScriptedBootLoader {
public:
    // An empty `expect` matches at once, so its reply goes out without the host sending anything
    // more. An empty `reply` writes nothing.
    struct Step {
        std::string expect;
        std::string reply;
    };
    // `seen` is told the index of each step as it is answered.
    ScriptedBootLoader(int fd, std::vector<Step> steps, std::function<void(size_t)> seen = {},
                       bool leaveAfterLast = false)
        : m_fd(fd), m_steps(std::move(steps)), m_seen(std::move(seen)), m_leaveAfterLast(leaveAfterLast) {
        // Started in the constructor's body, when all members that run() uses are already
        // initialised.
        m_thread = std::thread([this] { run(); });
    }
    // The join ends all use of the descriptor by this object, so another reader can take it over
    // afterwards. The descriptor itself stays open, as it belongs to the caller.
    ~ScriptedBootLoader() {
        m_stop = true;
        m_thread.join();
    }
    // Everything the host sent so far.
    std::string Received() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_all;
    }
    size_t StepsAnswered() const { return m_step; }
    // Waits (real time, at most five seconds) until `count` steps are answered, or until the
    // host has sent `text` (when given).
    bool WaitFor(size_t count, const std::string& text = {}) {
        // With a text given, both conditions must hold: enough steps answered and the text found
        // anywhere in what was received. The result is false when the five seconds run out first.
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(5), [&] {
            return m_step >= count && (text.empty() || m_all.find(text) != std::string::npos);
        });
    }

private:
    void run() {
        // Holds only input that no step has consumed yet and is used by this thread alone, whereas
        // m_all keeps everything for the tests and needs the lock.
        std::string pending;
        while (!m_stop && !(m_leaveAfterLast && m_step == m_steps.size())) {
            pollfd fd = {m_fd, POLLIN, 0};
            // The 10 ms limit lets the loop notice m_stop even when the host sends nothing.
            if (::poll(&fd, 1, 10) > 0) {
                char buffer[512];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0) {
                    pending.append(buffer, static_cast<size_t>(n));
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_all.append(buffer, static_cast<size_t>(n));
                    m_changed.notify_all();
                }
            }
            // One read can bring the texts of several steps, and a step with an empty text needs
            // no read at all, so steps are answered until one has to wait.
            while (m_step < m_steps.size()) {
                const auto at = pending.find(m_steps[m_step].expect);
                if (at == std::string::npos) break;
                // Drops the match and whatever came before it. A later step that expects the same
                // text is therefore met only when the host sends it again, which is how the tests
                // count repeated records.
                pending.erase(0, at + m_steps[m_step].expect.size());
                // Called before the reply is written, while the host still waits for it, so the
                // callback sees the port's speed at which the matched text was sent.
                if (m_seen) m_seen(m_step);
                const std::string& reply = m_steps[m_step].reply;
                // The reply is written before the step is counted. Once WaitFor reports a step as
                // answered, its reply is already on the line.
                if (!reply.empty() && ::write(m_fd, reply.data(), reply.size()) < 0) return;
                std::lock_guard<std::mutex> hold(m_lock);
                ++m_step;
                m_changed.notify_all();
            }
        }
    }

    int m_fd;
    std::vector<Step> m_steps;
    std::function<void(size_t)> m_seen;
    bool m_leaveAfterLast;
    // Atomic because the loop conditions and StepsAnswered() read it without the lock. It is still
    // raised under the lock, so that a waiter in WaitFor cannot miss the change.
    std::atomic<size_t> m_step{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_all;
    std::thread m_thread;
};

// A manual clock (whose sleeps move it) that also tells which deadlines threads wait for, so a
// test can wait for a thread's short wait rather than the longer ones it passes on its way there.
class WatchedClock : public sys::Clock {
public:
    uint64_t NowMs() override { return m_clock.NowMs(); }
    void SleepMs(uint32_t ms) override { m_clock.SleepMs(ms); }
    bool WaitUntil(sys::WakeSignal& signal, uint64_t deadlineMs) override {
        {
            // The lock covers just the bookkeeping. Holding it during the wait below would shut
            // out WaitForWaiterWithin and any other thread that starts to wait.
            std::lock_guard<std::mutex> hold(m_lock);
            m_deadlines.push_back(deadlineMs);
            m_changed.notify_all();
        }
        const bool woken = m_clock.WaitUntil(signal, deadlineMs);
        std::lock_guard<std::mutex> hold(m_lock);
        // Removes a single entry, since two threads may wait for the same deadline and the other
        // one's entry must stay. The entry added above guarantees that find succeeds.
        m_deadlines.erase(std::find(m_deadlines.begin(), m_deadlines.end(), deadlineMs));
        return woken;
    }
    // Blocks until a thread waits for a deadline at most `withinMs` from now.
    void WaitForWaiterWithin(uint64_t withinMs) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] {
            const uint64_t now = m_clock.NowMs();
            // Deadlines already reached are skipped first, which also keeps the unsigned
            // subtraction from wrapping. At time 500 with a limit of 10, a deadline of 508 counts,
            // while 500 and 600 do not.
            return std::any_of(m_deadlines.begin(), m_deadlines.end(),
                               [&](uint64_t d) { return d > now && d - now <= withinMs; });
        });
    }
    void Advance(uint64_t ms) { m_clock.Advance(ms); }
    void WaitForWaiters(size_t count) { m_clock.WaitForWaiters(count); }

private:
    sys::ManualClock m_clock{0, true};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<uint64_t> m_deadlines;
};

// Frames a command as the host sends it: Ctl("P") is the bytes 10 01 50 03.
std::string Ctl(const std::string& text) { return std::string("\x10\x01") + text + "\x03"; }

// Gives the text form of a binary record, a colon and two upper-case digits per byte: {0x04, 0x12}
// becomes ":0412". The scratch buffer has a third place for the terminator that snprintf writes.
std::string Hex(const Bytes& bytes) {
    std::string text = ":";
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

// Binary records: two data records and the end record.
Bytes BinaryRecords() {
    Bytes all;
    for (const Bytes& data : {Bytes{4, 0x12, 0x34, 0, 0xDE, 0xAD, 0xBE, 0xEF}, Bytes{2, 0x12, 0x38, 0, 0x01, 0x02}}) {
        Bytes r = data;
        uint8_t sum = 0;
        for (uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
        // The added byte makes the record sum to zero modulo 256. The first record's bytes add up
        // to 898, which is 0x82 in the low byte, so 0x7E is appended; the second gets 0xB1.
        r.push_back(static_cast<uint8_t>(-sum));
        all.insert(all.end(), r.begin(), r.end());
    }
    all.insert(all.end(), {0, 0, 0, 1, 0xFF});
    return all;
}

// A packed image (header kind 3) whose identity words are `ident`.
std::string WritePackedImage(const std::filesystem::path& path, const uint16_t ident[4]) {
    const Bytes records = BinaryRecords();
    Bytes block;
    EXPECT_EQ(host::PackedBlockCompress(records.data(), static_cast<uint32_t>(records.size()), &block), 0);
    Bytes file;
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    // The header is a run of little-endian words. The 4 stands before the four 16-bit identity
    // words and the 3 before the three characters "2.0"; the compressed records follow with
    // nothing in between.
    put32(0xA502);
    put32(3);
    put32(4);
    for (int k = 0; k < 4; ++k) file.insert(file.end(), {static_cast<uint8_t>(ident[k]), static_cast<uint8_t>(ident[k] >> 8)});
    put32(3);
    file.insert(file.end(), {'2', '.', '0'});
    file.insert(file.end(), block.begin(), block.end());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    return path.string();
}

// Serves both as the content of the image and as the texts the scripted loader waits for, so a
// change here alters both sides together.
const char* const kTextLines[] = {":0400000001020304F2", ":02000400ABCD82", ":00000001FF"};

std::string WriteTextImage(const std::filesystem::path& path) {
    // Binary mode writes the CR LF pairs exactly as given.
    std::ofstream out(path, std::ios::binary);
    for (const char* line : kTextLines) out << line << "\r\n";
    return path.string();
}

// Records the progress calls of a download. The lock is there because some tests run the download
// on a thread of its own.
struct Progress {
    std::mutex lock;
    std::vector<std::pair<int16_t, float>> calls;
    int16_t cancelAtStage = -1;

    // Static so that it can be passed as a plain function, with the Progress object travelling in
    // `context`. Returning 1 asks the download to stop, and it does so for calls whose stage
    // equals cancelAtStage.
    static uint8_t Report(void* context, int16_t stage, float value) {
        auto* self = static_cast<Progress*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->calls.emplace_back(stage, value);
        return stage == self->cancelAtStage ? 1 : 0;
    }
};

// Puts a serial link on one end of a pseudo-terminal and leaves the other end to the test. A test
// places a boot loader there first and, where the download should succeed, a controller after it.
// The link opens at 9600, the speed the tests expect to find again after a download, whether it
// succeeded or not.
class SerialBootLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = std::make_unique<Cv5SerialController>(2, 3, kLoaderPort, 9600, true, 1, 0);
        ASSERT_TRUE(link_->GetPort()->IsOpen());
    }
    // The far end answers the host's ICM requests from now on (after the boot loader is done).
    void ControllerAnswers() { controller_.emplace(pty_.Master()); }

    // The order of these members matters. The port registration needs the terminal, and the clock
    // must exist before it is installed. Destruction runs backwards, so the link goes away while
    // the clock, the port and the terminal are still there.
    vm::testing::PtyPair pty_;
    vm::testing::ScopedComPort com_{kLoaderPort, pty_.Device()};
    WatchedClock clock_;
    sys::ScopedClock useClock_{clock_};
    std::filesystem::path folder_ = vm::testing::MakeTempFolder("images");
    // Empty until ControllerAnswers(), because a controller and a boot loader reading the same end
    // would take each other's bytes.
    std::optional<vxl::testing::CScriptedZbp2Controller> controller_;
    std::unique_ptr<Cv5SerialController> link_;
    Progress progress_;
};

// Rates without a letter of their own, here 28800 and 0, fall back to '3', and the rate reported
// back is then 57600 rather than the one asked for.
TEST(BootLoaderSpeed, LettersOfTheRates) {
    const std::pair<int32_t, std::pair<char, int32_t>> cases[] = {
        {9600, {'0', 9600}},     {19200, {'1', 19200}}, {38400, {'2', 38400}}, {57600, {'3', 57600}},
        {115200, {'4', 115200}}, {28800, {'3', 57600}}, {0, {'3', 57600}}};
    for (const auto& [baud, expected] : cases) {
        int32_t actual = 0;
        EXPECT_EQ(BootLoaderSpeedLetter(baud, &actual), expected.first) << baud;
        EXPECT_EQ(actual, expected.second) << baud;
    }
}

TEST_F(SerialBootLoaderTest, ATextImageGoesWholeAfterTheIdentityCheckAndASpeedChange) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, "Software\\Zelvane\\Pendr");
    ASSERT_TRUE(key && key->SetDword("Bootloader Speed", 19200));
    uint32_t speedAtEnter = 0, speedOfRecords = 0;
    const std::string binaryIdentity(8, '\0');  // a boot loader that names no family takes any image
    std::optional<ScriptedBootLoader> loader;
    // The script follows the whole conversation: entry, identity check, speed change with the
    // letter '3' for 57600, then one 'P' for each line of the image.
    loader.emplace(pty_.Master(),
                   std::vector<ScriptedBootLoader::Step>{{"BL", "S" + std::string("P") + binaryIdentity},
                                                         {Ctl("P"), "PP"},
                                                         {Ctl("3"), "P"},
                                                         {kTextLines[0], "P"},
                                                         {kTextLines[1], "P"},
                                                         {kTextLines[2], "P"}},
                   [&](size_t step) {
                       if (step == 0) speedAtEnter = link_->GetPort()->GetBaudRate();
                       // Step 3 is the first record, the first text to arrive after the speed
                       // change has been answered.
                       if (step == 3) speedOfRecords = link_->GetPort()->GetBaudRate();
                   },
                   true);
    // The download returns only after the controller has answered, so the change of roles must
    // happen on another thread while the call below is running. The loader is destroyed first,
    // which joins its reader and frees the line.
    std::thread answers([&] {
        EXPECT_TRUE(loader->WaitFor(6));
        loader.reset();
        ControllerAnswers();
    });
    const std::string image = WriteTextImage(folder_ / "fw.hex");
    const int16_t rc = link_->updateAndProgramFirmware(image.c_str(), 28800, -1, &Progress::Report, &progress_);
    // Joined before any check, as this thread also creates controller_, which is examined below.
    answers.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(speedAtEnter, 19200u);   // the boot loader's speed from the settings
    EXPECT_EQ(speedOfRecords, 57600u);  // 28800 is taken as 57600
    EXPECT_EQ(link_->GetPort()->GetBaudRate(), 9600u);
    EXPECT_TRUE(link_->GetPort()->IsOpen());

    std::vector<std::pair<int16_t, float>> expected = {{3, -1}, {1, 0}, {4, -1}, {4, 50}, {4, 100}};
    for (int i = 0; i < 3; ++i) expected.emplace_back(19, 100);
    EXPECT_EQ(progress_.calls, expected);
    EXPECT_EQ(controller_->Requests().size(), 3u);  // three build reads after the restart
}

TEST_F(SerialBootLoaderTest, ABinaryImageGoesAsTextBytesToALoaderThatTakesBytes) {
    const uint16_t ident[4] = {1, 2, 3, 4};
    const std::string image = WritePackedImage(folder_ / "fw.bin", ident);
    const Bytes records = BinaryRecords();
    // The first record is eight bytes and its checksum, the second six and its checksum, hence the
    // cuts at 9 and 16. The lines come out as ":04123400DEADBEEF7E" and ":021238000102B1".
    const std::string line1 = Hex(Bytes(records.begin(), records.begin() + 9));
    const std::string line2 = Hex(Bytes(records.begin() + 9, records.begin() + 16));
    std::optional<ScriptedBootLoader> loader;
    // 'R': bytes, speed change; the identity as hex digits after 'Q', one revision older.
    loader.emplace(pty_.Master(), std::vector<ScriptedBootLoader::Step>{{"EBL", "RQ0001000200020004"},
                                                                       {Ctl("P"), "PP"},
                                                                       {Ctl("4"), "P"},
                                                                       {line1, "P"},
                                                                       {line2, "P"},
                                                                       {":0000000" "1FF", "P"}},
                   nullptr, true);
    std::thread answers([&] {
        EXPECT_TRUE(loader->WaitFor(6));
        loader.reset();
        ControllerAnswers();
    });
    // This call enters with "EBL", where updateAndProgramFirmware sends "ABL" in the identity
    // test; scripts that expect just "BL" match either. The 115200 asked for shows up as the
    // letter '4' in the speed request.
    const int16_t rc = link_->updateBootloaderMemory(image.c_str(), 115200, 0, &Progress::Report, &progress_);
    answers.join();
    EXPECT_EQ(rc, 0);
}

TEST_F(SerialBootLoaderTest, IdentityFaultsEndTheDownloadAndTheLineIsRestored) {
    const uint16_t ident[4] = {1, 2, 3, 4};
    const std::string packed = WritePackedImage(folder_ / "fw.bin", ident);
    struct Case {
        const char* what;
        std::vector<ScriptedBootLoader::Step> steps;
        int32_t identity;
        // Text that must turn up among the host's bytes; empty where the case requires none.
        std::string mustHaveSent;
        int16_t code;
    };
    // The image's identity is 1, 2, 3, 4, and its third word is the revision: a loader that
    // reports 9 there is newer than 3 and gives 1161. In the refused case the given identity 5
    // takes the place of that third word and the fourth is sent as 0000. That case's second step
    // expects only the closing byte 03, so 'F' answers the complete message.
    const Case cases[] = {
        {"a boot loader of a newer revision", {{"ABL", "SQ0001000200090004"}}, -1, Ctl("F"), 1161},
        {"an old boot loader and a new image format", {{"ABL", "Q"}}, -1, "", 1165},
        {"a boot loader without identity, none given", {{"ABL", "Rx"}}, -1, "\x10\x01" "F\x03", 1162},
        {"a boot loader that refuses the identity given", {{"ABL", "Sx"}, {"\x03", "F"}}, 5,
         "\x10\x01P000100020005" "0000\x03", 1163},
        {"the identity check's answer is not 'P'", {{"ABL", "SP" + std::string(8, '\0')}, {Ctl("P"), "N"}}, -1,
         Ctl("P"), 1044},
    };
    for (const auto& c : cases) {
        {
            // Built without leaveAfterLast, so it goes on recording after its last reply; in some
            // cases the host sends its closing command only then.
            ScriptedBootLoader loader(pty_.Master(), c.steps);
            EXPECT_EQ(link_->updateAndProgramFirmware(packed.c_str(), 57600, static_cast<int16_t>(c.identity),
                                                      &Progress::Report, &progress_),
                      c.code)
                << c.what;
            // The call may return before the reader thread has picked up the host's last bytes,
            // hence a wait rather than an immediate look.
            EXPECT_TRUE(loader.WaitFor(c.steps.size(), c.mustHaveSent)) << c.what;
        }
        EXPECT_EQ(link_->GetPort()->GetBaudRate(), 9600u) << c.what;
        EXPECT_TRUE(link_->GetPort()->IsOpen()) << c.what;
        // Done after the loader's scope has ended, so that nothing reads alongside. Bytes left
        // over from this case would otherwise be taken for part of the next conversation.
        pty_.Drain(20);
        link_->doSerialClearReceiveBuffer();
    }
}

TEST_F(SerialBootLoaderTest, TheBootLoadersAnswersToARecord) {
    const std::string image = WriteTextImage(folder_ / "fw.hex");
    // Each character is one answer to the first record, and the code is what the download must
    // return. -1 marks the case in which the record is finally accepted. 'F' makes the host send
    // the record again, but the tenth one ends the download with 1163.
    const std::pair<std::string, int16_t> cases[] = {
        {"+", 1064}, {"b", 1064}, {"a", 1004}, {"g", 1004}, {"e", 1010},
        {"f", 1043}, {"h", 1006}, {"?", 1027}, {std::string(10, 'F'), 1163},
        {"FP", -1},  // sent again, then accepted: the download goes on to the next record
    };
    for (const auto& [answers, code] : cases) {
        // The step with the empty text sends the prompt 'P' straight after the "Q", without
        // waiting for the host.
        std::vector<ScriptedBootLoader::Step> steps = {{"BL", "Q"}, {"", "P"}};
        // A step for each answer means the record must arrive anew each time: ten 'F's need ten
        // copies of it.
        for (char a : answers) steps.push_back({kTextLines[0], std::string(1, a)});
        ScriptedBootLoader loader(pty_.Master(), steps);
        if (code >= 0) {
            EXPECT_EQ(link_->updateAndProgramFirmware(image.c_str(), 57600, -1, nullptr, nullptr), code) << answers;
        } else {
            // The record went twice; the next one then waits for an answer that never comes.
            std::thread download([&] {
                EXPECT_EQ(link_->updateAndProgramFirmware(image.c_str(), 57600, -1, nullptr, nullptr), kErrReceiveEmpty);
            });
            // Seeing the second record proves that the first was accepted after its repetition.
            EXPECT_TRUE(loader.WaitFor(steps.size(), kTextLines[1]));
            // The clock may move only once the download is waiting. Moved earlier, the wait would
            // start from the later time and would not have run out.
            clock_.WaitForWaiters(1);
            clock_.Advance(10001);
            download.join();
            const std::string sent = loader.Received();
            // The inner search finds the first copy; starting one character after it, the outer
            // one can only find another.
            EXPECT_EQ(sent.find(kTextLines[0], sent.find(kTextLines[0]) + 1) != std::string::npos, true);
        }
        pty_.Drain(20);
        link_->doSerialClearReceiveBuffer();
    }
}

TEST_F(SerialBootLoaderTest, ThePromptWaitAndACancelledEntry) {
    const std::string image = WriteTextImage(folder_ / "fw.hex");
    {
        // After the "Q" comes '.' where the prompt 'P' is expected, which ends the download with
        // 1005.
        ScriptedBootLoader loader(pty_.Master(), {{"BL", "Q."}});
        EXPECT_EQ(link_->updateAndProgramFirmware(image.c_str(), 57600, -1, nullptr, nullptr), 1005);
    }
    {
        // No prompt for 60 s.
        ScriptedBootLoader loader(pty_.Master(), {{"BL", "Q"}});
        int16_t rc = 0;
        std::thread download(
            [&] { rc = link_->updateAndProgramFirmware(image.c_str(), 57600, -1, &Progress::Report, &progress_); });
        // The prompt is read 10 ms at a time; the waits before it are longer.
        clock_.WaitForWaiterWithin(10);
        // A single step covers the whole limit. Taken during one of the earlier waits, it would be
        // used up before the prompt's 60 s had begun.
        clock_.Advance(60000);
        download.join();
        EXPECT_EQ(rc, 1010);
        std::lock_guard<std::mutex> hold(progress_.lock);
        // Stage 2 with the value -1 is the last report, made for the wait that ran out.
        EXPECT_EQ(progress_.calls.back(), (std::pair<int16_t, float>{2, -1}));
    }
    // A boot loader that never answers the command: the client gives up.
    progress_.calls.clear();
    // No loader is on the line now, so the way out is the callback, which returns 1 at stage 1 and
    // brings 1053.
    progress_.cancelAtStage = 1;
    EXPECT_EQ(link_->updateAndProgramFirmware(image.c_str(), 57600, -1, &Progress::Report, &progress_), 1053);
    EXPECT_EQ(link_->GetPort()->GetBaudRate(), 9600u);
    EXPECT_TRUE(link_->GetPort()->IsOpen());
    // A missing image gives 1028 with nothing on the line to answer and no callback to cancel.
    EXPECT_EQ(link_->updateAndProgramFirmware((folder_ / "missing.hex").c_str(), 57600, -1, nullptr, nullptr), 1028);
}

}  // namespace
}  // namespace vm::vxl
