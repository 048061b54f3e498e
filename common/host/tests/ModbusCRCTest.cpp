#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/ModbusCRC.h"

namespace vm::host {
namespace {

TEST(CModbusCRCTest, KnownMessagesGiveTheirCheckValues) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t crc;
    };
    const std::string check = "123456789";
    const Case cases[] = {
        {{}, 0xFFFF},                                       // nothing fed: the preset
        {std::vector<uint8_t>(check.begin(), check.end()), 0x4B37},  // the published check value
        // A drive's error-register read (slave 1, function 3, register 0xA0B2, count 2): on the
        // wire it ends 46 2C, low byte first.
        {{0x01, 0x03, 0xA0, 0xB2, 0x00, 0x02}, 0x2C46},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CModbusCRC::Of(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes.size() << " bytes";
    }
}

TEST(CModbusCRCTest, BytesGoByteWiseAndTheRegisterSplitsLowFirst) {
    CModbusCRC crc;
    for (uint8_t b : {0x01, 0x03, 0xA0, 0xB2, 0x00, 0x02}) crc.update(b);
    EXPECT_EQ(crc.getLow(), 0x46);
    EXPECT_EQ(crc.getHigh(), 0x2C);
    // A message followed by its own CRC, low byte first, leaves the register at 0.
    crc.update(crc.getLow());
    crc.update(0x2C);
    EXPECT_EQ(crc.get(), 0);
    crc.reset();
    EXPECT_EQ(crc.get(), 0xFFFF);
}

}  // namespace
}  // namespace vm::host
