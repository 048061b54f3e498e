// The control's capture, identity, log and serial-port members on a K7 drive: a container calls
// them through the dispatch interface and the drive on the USB link answers.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>

#include "K7DriveControlTest.h"
#include "common/host/ByteOrder.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
using vm::com::Variant;

// The tests script a simulated drive by setting its fields, then call the control's members by
// name and compare the returned values, the raised codes and the drive's own state. SetCapture
// writes the record that the capture members work from, so it runs before they are called. Within
// a test the drive keeps what earlier steps left in it, so the order of the steps matters.
class K7DriveMembersTest : public K7DriveControlTest {
protected:
    // Duration and pre-trigger share of the drive's capture set-up record.
    void SetCapture(uint32_t duration, float preTrigger, int16_t source1) {
        // The record is 23 bytes, big-endian: the duration in bytes 0 to 3, the first source in 4
        // and 5, and the pre-trigger share as the bits of a float in 19 to 22. The rest stays
        // zero.
        std::vector<uint8_t> record(23);
        host::PutWordBE(&record[0], duration);
        host::PutHalfBE(&record[4], static_cast<uint16_t>(source1));
        host::PutWordBE(&record[19], std::bit_cast<uint32_t>(preTrigger));
        Drive().captureSetup = record;
    }
};

TEST_F(K7DriveMembersTest, CapturePropertiesKeepThePreTriggerTime) {
    SetCapture(1000, 50.0f, 0);
    // The drive stores the pre-trigger as a share, so a new duration has to change that share to
    // keep the time. Here 50 % of 1000 is 500, and 500 of 2000 is 25 %.
    ASSERT_EQ(S_OK, Put("CaptureDuration", {}, Variant(LONG{2000})));
    Variant value;
    ASSERT_EQ(S_OK, Get("CapturePreTriggerDuration", {}, &value));
    EXPECT_EQ(500, value.lVal);  // 25 % of the new duration
    Variant interval;
    ASSERT_EQ(S_OK, Get("CaptureInterval", {}, &interval));
    EXPECT_EQ(16, interval.iVal);
    EXPECT_EQ(Raised(3), Put("CaptureDuration", {}, Variant(LONG{0})));
    EXPECT_EQ(Raised(4), Put("CaptureTriggerAbsolute", {Variant(SHORT{1})}, Variant(true)));

    // The upload of a capture that still runs leaves an empty file.
    Drive().captureState = 4;
    const fs::path file = vm::testing::MakeTempFolder("k7capture") / "capture.csv";
    // The call fails with 74, yet the file is there afterwards with no bytes in it, so a caller
    // must go by the result and not by the file's existence.
    EXPECT_EQ(Raised(74), Call("GetCapturedData", {Variant(file.string()), Variant(false), Variant(false), Variant(false)}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(0u, fs::file_size(file));

    // With no pre-trigger share the first sample is at time 0, and at a captureRate of 1000 the
    // second follows 1 ms later. Source 1201 selects the text for the column heading.
    SetCapture(1000, 0.0f, 1201);
    Drive().captureState = 6;
    Drive().captureRate = 1000;
    Drive().captureSampleCount = 2;
    Drive().captureSamples[0] = {7, -8};
    // The heading takes the part before ".~", so the help text after it must not reach the file.
    Drive().texts[{2, 1201}] = "Motor speed.~Help";
    ASSERT_EQ(S_OK, Call("GetCapturedData", {Variant(file.string()), Variant(false), Variant(false), Variant(false)}));
    // Binary mode keeps the "\r\n" line ends as written. Text mode on Windows would turn them into
    // "\n" and the comparison would fail.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("Time(ms),Motor speed\r\n0,7\r\n1,-8\r\n", text);
}

TEST_F(K7DriveMembersTest, IdentityLogAndSerialPortMembers) {
    Drive().firmwareVersion = "ZHH-1.07";
    Variant build;
    ASSERT_EQ(S_OK, Get("FirmwareVornVMBuild", {}, &build));
    EXPECT_EQ(1000, build.iVal);

    Drive().SetParameter(82, 1);
    // The text's key holds the parameter number in the upper 16 bits and its value in the lower,
    // so parameter 82 with value 1 is 5373953. The blanks around the text are expected to be
    // trimmed.
    Drive().texts[{3, (82u << 16) | 1}] = " KP 1.5 ";
    Variant keypad;
    ASSERT_EQ(S_OK, Get("KeypadFirmwareVersion", {}, &keypad));
    EXPECT_EQ("KP 1.5", vm::com::VariantToString(keypad));

    Drive().texts[{4, 300}] = "Motor overload";
    Variant text;
    ASSERT_EQ(S_OK, Get("ErrorLogString", {Variant(SHORT{15}), Variant(LONG{300})}, &text));
    EXPECT_EQ("Motor overload", vm::com::VariantToString(text));
    // Error 300 has a text, so the refusal with 3 comes from the first argument, which was 15 in
    // the call that succeeded.
    EXPECT_EQ(Raised(3), Get("ErrorLogString", {Variant(SHORT{1}), Variant(LONG{300})}, &text));

    ASSERT_EQ(S_OK, Call("DoClearErrorLog", {}));
    EXPECT_TRUE(Drive().coils[67]);

    // Parameter 1701 holds a code, not the rate: 4 reads as 115200, and writing 38400 stores 2.
    Drive().SetParameter(1701, 4);
    Variant rate;
    ASSERT_EQ(S_OK, Get("SerialBaud", {Variant(SHORT{1})}, &rate));
    EXPECT_EQ(115200, rate.lVal);
    ASSERT_EQ(S_OK, Put("SerialBaud", {Variant(SHORT{1})}, Variant(LONG{38400})));
    EXPECT_EQ(2, Drive().Parameter(1701));
    EXPECT_EQ(Raised(130), Get("SerialBaud", {Variant(SHORT{2})}, &rate));
}

}  // namespace
}  // namespace vm::vorn::testing
