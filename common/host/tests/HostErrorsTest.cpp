/*
 * Pins down the texts for host error codes and drive faults, the edges of the code ranges, and the
 * fallback for codes outside them. ErrorText returns the text itself, while GetErrorText and
 * GetDriveFaultText write it to a caller's buffer of kErrorTextBytes and return a status.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/host/HostErrors.h"

namespace vm::host {
namespace {

TEST(HostErrorsTest, KnownCodesGiveTheirTexts) {
    const struct {
        int16_t code;
        const char* text;
    } cases[] = {
        {0, "Success"},
        {59, "Move buffer full"},
        {66, "Function not available"},
        {233, "Data type is incorrect for the parameter"},
        {234, ""},
        {500, "Asynchronous axis error"},
        {502, "Asynchronous axis warning"},
        {800, "USB PID Encoding Error"},
        {833, "The drive rejected the command.   Check the mode and drive enable state."},
        {839, "Option card not installed or defective"},
        {1001, "The loader is initialising"},
        {1053, "The function was cancelled by the user"},
        {1127, "Must use a setXXXLink function"},
        {1180, "Illegal Function ( ModBus exception  1 )"},
        {1221, "Cannot buffer command"},
        {1226, "Invalid data type"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

TEST(HostErrorsTest, CodesOutsideTheRangesReadUnrecognised) {
    // Most of these sit one step outside a range: 235, 499 and 503, 799 and 840, 1000 and 1227.
    // The rest are the int16_t extremes and other gaps.
    for (int16_t code : {235, 300, 499, 503, 799, 840, 1000, 1227, -1, -32768, 32767}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "Unrecognised error ( code %d )", code);
        EXPECT_EQ(ErrorText(code), expected);
    }
    EXPECT_EQ(ErrorText(-1), "Unrecognised error ( code -1 )");
}

TEST(HostErrorsTest, UnusedHostCodesReadUnusedError) {
    for (int16_t code : {1021, 1026, 1030, 1035, 1036, 1037, 1038, 1045, 1051, 1052, 1055, 1073, 1074, 1075,
                         1076, 1077}) {
        EXPECT_EQ(ErrorText(code), "Unused error") << code;
    }
}

TEST(HostErrorsTest, EveryTextFitsItsEntryWidth) {
    // The counter is an int because an int16_t could not pass 32767 to end the loop; values that
    // do not fit the parameter are skipped.
    for (int code = -40000; code <= 40000; ++code) {
        if (code < -32768 || code > 32767) continue;
        const std::string text = ErrorText(static_cast<int16_t>(code));
        // Codes 0 to 234 have a tighter limit of 42 characters; the others, fallback texts
        // included, may use 96.
        const std::size_t limit = (code >= 0 && code <= 234) ? 42 : 96;
        EXPECT_LE(text.size(), limit) << code;
    }
}

TEST(HostErrorsTest, GetErrorTextWritesTheTextWithItsNul) {
    char out[kErrorTextBytes];
    // Filling the buffer first makes a missing NUL visible: the comparison would run on into the x
    // characters.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GetErrorText(out, 1222), 0);
    EXPECT_STREQ(out, "Command buffer full");
}

TEST(HostErrorsTest, DriveFaultTexts) {
    char out[kErrorTextBytes];
    // The third argument selects the text: fault 0 reads "No Fault" even with 12345 in the second.
    EXPECT_EQ(GetDriveFaultText(out, 12345, 0), 0);
    EXPECT_STREQ(out, "No Fault");
    EXPECT_EQ(GetDriveFaultText(out, 0, 23), 0);
    EXPECT_STREQ(out, "EPROM error occurred.   Contact Zelvane");
    EXPECT_EQ(GetDriveFaultText(out, 0, 37), 0);
    EXPECT_STREQ(out, "Phasing Fault");
    // 37 is the last known fault. Beyond it the status changes, but the buffer still receives a
    // readable text.
    EXPECT_EQ(GetDriveFaultText(out, 0, 38), kErrCodeUnrecognised);
    EXPECT_STREQ(out, "Unrecognised drive fault ( code 38 )");
    EXPECT_EQ(GetDriveFaultText(out, 0, -2), kErrCodeUnrecognised);
    EXPECT_STREQ(out, "Unrecognised drive fault ( code -2 )");
}

}  // namespace
}  // namespace vm::host
