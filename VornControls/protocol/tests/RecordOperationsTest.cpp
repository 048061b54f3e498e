// Records of fixed layout: the bytes each write sends and the fields each read takes from the reply,
// also after a failed transaction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"

namespace vm::vorn::testing {
namespace {

// Little-endian field writers for the replies and expected requests built here.
struct Bytes {
    // Starts as zeros, so a field the test does not set must be zero in the record too.
    std::vector<uint8_t> b;
    explicit Bytes(std::size_t size) : b(size, 0) {}
    Bytes& Half(std::size_t at, int16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        return *this;
    }
    Bytes& Long(std::size_t at, uint32_t v) {
        PutWordLE(b.data() + at, v);
        return *this;
    }
    Bytes& Real(std::size_t at, float v) { return Long(at, FloatBits(v)); }
    // Copies the characters without a NUL; the zeros already in `b` end a short text. The text
    // must fit behind `at`, since memcpy does not grow the vector.
    Bytes& Text(std::size_t at, const std::string& t) {
        std::memcpy(b.data() + at, t.data(), t.size());
        return *this;
    }
};

// Drives a front sequencer whose router records requests and plays back queued replies. A write is
// checked byte for byte against a record built with Bytes; a read is checked by its request words,
// its reply size and the fields taken from the queued record.
class RecordOperationsTest : public ::testing::Test {
protected:
    RecordOperationsTest() {
        // The sequencer takes ownership, so the plain pointer is fetched before the move and
        // reaches the router afterwards.
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& S() { return *m_sequencer; }
    const RecordingRouter::Request& Last() { return Router().requests.back(); }
    // Compares the last request with its zero padding, so the record's length is checked too. A
    // failed ASSERT leaves this helper, not the calling test.
    void ExpectWrite(KeywordId keyword, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(Router().requests.empty());
        EXPECT_EQ(keyword, Last().header.nKeywordId);
        EXPECT_EQ(1, Last().header.bWrite);
        EXPECT_EQ(0, Last().header.bNoResponse);
        EXPECT_EQ(bytes, Last().request);
    }
    // `words` is what the read sends, such as the axis, and is empty for a record without an
    // index.
    void ExpectRead(KeywordId keyword, const std::vector<uint32_t>& words, uint16_t replyBytes) {
        ASSERT_FALSE(Router().requests.empty());
        EXPECT_EQ(keyword, Last().header.nKeywordId);
        EXPECT_EQ(0, Last().header.bWrite);
        std::vector<uint32_t> sent;
        for (std::size_t i = 0; i < Last().WordCount(); ++i) sent.push_back(Last().Word(i));
        EXPECT_EQ(words, sent);
        EXPECT_EQ(replyBytes, Last().header.nReplyBytes);
    }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

// Both motor kinds share one 136-byte record under keyword 682, so the fields of the other kind
// carry -1.
TEST_F(RecordOperationsTest, MotorRecordsMarkTheFieldsOfTheOtherMotorKind) {
    ASSERT_EQ(0, S().SetAbsEncoderRotaryMotorInfo(1, "CAT", "SN42", "2024-01-02", 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 3000, 8,
                                                  0.5f, 0.25f));
    Bytes rotary(136);
    // The axis fills bytes 0 to 3 and the version word 1 follows; the texts have 18, 18 and 10
    // bytes, and the reals start at 52.
    rotary.Long(0, 1).Half(4, 1).Text(6, "CAT").Text(24, "SN42").Text(42, "2024-01-02");
    for (int i = 0; i < 6; ++i) rotary.Real(52 + 4 * i, 1.f + i);
    // The -1 at 76 and 84 stands where a linear record has its seventh and eighth reals.
    rotary.Real(76, -1.f).Half(80, 3000).Half(82, 8).Real(84, -1.f).Real(88, 0.5f).Real(92, 0.25f);
    ExpectWrite(682, rotary.b);

    // A 20-character catalog number arrives as its first 18 characters, without a NUL; axis -2 is
    // sign-extended.
    ASSERT_EQ(0, S().SetAbsEncoderLinearMotorInfo(-2, "ABCDEFGHIJKLMNOPQRST", "", nullptr, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f,
                                                  7.f, 8.f, 9.f, 10.f));
    Bytes linear(136);
    // 18 characters from 6 end exactly at 24, where the next text begins. That one is empty, and
    // the null date leaves zeros as well.
    linear.Long(0, 0xFFFFFFFEu).Half(4, 1).Text(6, "ABCDEFGHIJKLMNOPQR");
    for (int i = 0; i < 7; ++i) linear.Real(52 + 4 * i, 1.f + i);
    linear.Half(80, -1).Half(82, -1).Real(84, 8.f).Real(88, 9.f).Real(92, 10.f);
    ExpectWrite(682, linear.b);

    // Reads take the same fields back; the version word is not read.
    Bytes reply(132);
    // The reply lacks the leading axis word, so each offset is 4 less than in the write: 132 bytes
    // instead of 136.
    reply.Half(0, 1).Text(2, "ABCDEFGHIJKLMNOPQR").Text(20, "S").Text(38, "0123456789");
    for (int i = 0; i < 7; ++i) reply.Real(48 + 4 * i, 1.f + i);
    reply.Half(76, 1500).Half(78, 6).Real(80, 8.f).Real(84, 9.f).Real(88, 10.f);
    Router().QueueReply(0, reply.b);
    // As long as the fields, without room for a NUL, so the checks build their strings with
    // explicit lengths.
    char catalog[18], specNumber[18], date[10];
    float f[10] = {};
    ASSERT_EQ(0, S().GetAbsEncoderLinearMotorInfo(3, catalog, specNumber, date, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                                                  &f[6], &f[7], &f[8], &f[9]));
    ExpectRead(682, {3}, 132);
    EXPECT_EQ("ABCDEFGHIJKLMNOPQR", std::string(catalog, 18));
    EXPECT_EQ("0123456789", std::string(date, 10));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), std::vector<float>(f, f + 10));
    Router().QueueReply(0, reply.b);
    int16_t speed = 0, poles = 0;
    float inertia = 0;
    // The same bytes read as a rotary record: speed and poles come from 76 and 78, inertia from
    // the real at 84. The null last pointer shows that this output may be left out.
    ASSERT_EQ(0, S().GetAbsEncoderRotaryMotorInfo(3, catalog, specNumber, date, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                                                  &speed, &poles, &inertia, nullptr));
    EXPECT_EQ(1500, speed);
    EXPECT_EQ(6, poles);
    EXPECT_EQ(9.f, inertia);
}

TEST_F(RecordOperationsTest, EncoderRecordsServeTheLinearAndTheRotaryRead) {
    Bytes reply(168);
    // One record holds the values of both encoder kinds at different offsets: 100 and 200 at 128
    // and 132 go to the rotary read, 300 and 400 at 136 and 140 to the linear one.
    reply.Half(2, 7).Text(4, "SN").Text(36, "V1").Text(68, "PN").Half(100, 12).Long(104, 4096).Long(108, 50)
        .Half(112, 25).Half(114, 2048).Long(116, 20000).Half(120, 4096).Half(122, 6000).Long(124, 3000)
        .Long(128, 100).Long(132, 200).Long(136, 300).Long(140, 400);
    Router().QueueReply(0, reply.b);
    int16_t feedback = 0, type = 0, bits = 0, cycles = 0, speed = 0, turns = 0;
    int32_t counts = 0, lo = 0, hi = 0;
    char serial[32], version[32], part[32];
    ASSERT_EQ(0, S().GetAbsEncoderRotaryInfo(2, &feedback, serial, version, part, &type, &counts, &cycles, &speed,
                                             &bits, &lo, &hi, &turns));
    ExpectRead(681, {2}, 168);
    EXPECT_EQ((std::vector<int>{7, 12, 4096, 2048, 6000, 25, 100, 200, 4096}),
              (std::vector<int>{feedback, type, counts, cycles, speed, bits, lo, hi, turns}));
    EXPECT_STREQ("SN", serial);

    Router().QueueReply(0, reply.b);
    int32_t resolution = 0, cycle = 0, linearSpeed = 0;
    ASSERT_EQ(0, S().GetAbsEncoderLinearInfo(2, &feedback, serial, version, part, &type, &resolution, &cycle,
                                             &linearSpeed, &bits, &lo, &hi));
    EXPECT_EQ((std::vector<int>{50, 20000, 3000, 300, 400}), (std::vector<int>{resolution, cycle, linearSpeed, lo, hi}));

    Bytes hiperface(76);
    // The serial text has 31 bytes, so the version starts at the odd offset 31. The half at 70
    // checks that the turns keep their sign.
    hiperface.Text(0, "HSN").Text(31, "HV").Half(62, 3).Long(64, 65536).Half(68, 1024).Half(70, -1);
    Router().QueueReply(0, hiperface.b);
    char hserial[31], hversion[31];
    int32_t hcounts = 0;
    ASSERT_EQ(0, S().GetHiperfaceInfo(4, hserial, hversion, &type, &hcounts, &cycles, &turns));
    ExpectRead(559, {4}, 76);
    EXPECT_STREQ("HV", hversion);
    EXPECT_EQ((std::vector<int>{3, 65536, 1024, -1}), (std::vector<int>{type, hcounts, cycles, turns}));
}

TEST_F(RecordOperationsTest, ProductionRecords) {
    ASSERT_EQ(0, S().SetControllerProdInfo("Tavrix PCI", "2.1", "0123456789ABCDEF", -3, 5, 70000, 8, 1));
    Bytes controller(96);
    // The 16-character serial number is cut to the 12 bytes between 64 and 76, and the 16-bit
    // revision -3 is widened to 32 bits with its sign.
    controller.Text(0, "Tavrix PCI").Text(32, "2.1").Text(64, "0123456789AB").Long(76, 0xFFFFFFFDu).Long(80, 5)
        .Long(84, 70000).Long(88, 8).Long(92, 1);
    ExpectWrite(538, controller.b);

    // A serial field of 12 characters without a NUL gives a 12-character serial number.
    Router().QueueReply(0, controller.b);
    // The 13th serial byte takes the NUL behind a full 12-character field.
    char type[32], version[32], serial[13];
    int16_t revision = 0, board = 0, axes = 0, cards = 0;
    int32_t cycles = 0;
    ASSERT_EQ(0, S().GetControllerProdInfo(type, version, serial, &revision, &board, &cycles, &axes, &cards));
    ExpectRead(538, {}, 96);
    EXPECT_STREQ("0123456789AB", serial);
    EXPECT_EQ((std::vector<int>{-3, 5, 70000, 8, 1}), (std::vector<int>{revision, board, cycles, axes, cards}));

    // The low byte of each value is stored.
    ASSERT_EQ(0, S().SetDriveUnitProductionData("CAT-1", "S", "2024", 0x1234, 1, 0x100));
    Bytes drive(80);
    drive.Text(0, "CAT-1").Text(33, "S").Text(46, "2024");
    // 0x1234 leaves 0x34; the 0x100 for byte 58 leaves 0, so that byte needs no line of its own.
    drive.b[56] = 0x34;
    drive.b[57] = 1;
    ExpectWrite(692, drive.b);
    // Set in the reply to show that the byte is read as unsigned: 255, not -1.
    drive.b[58] = 0xFF;
    Router().QueueReply(0, drive.b);
    char catalog[33], dserial[13], built[10];
    uint8_t code = 0;
    int32_t beta = 0, demo = 0;
    ASSERT_EQ(0, S().GetDriveUnitProductionData(catalog, dserial, built, &code, &beta, &demo));
    ExpectRead(692, {}, 80);
    EXPECT_EQ((std::vector<int>{0x34, 1, 255}), (std::vector<int>{code, beta, demo}));

    // The older form: short texts are not read past their end.
    ASSERT_EQ(0, S().SetDriveUnitProductionDataOld("C", "S", "B", "R"));
    Bytes old(68);
    old.Text(0, "C").Text(33, "S").Text(46, "B").Text(56, "R");
    ExpectWrite(152, old.b);
    // Twelve characters at 56 reach the last byte of the 68-byte record, so the text comes back
    // without a NUL and is compared by length.
    old.Text(56, "2023-12-31XY");
    Router().QueueReply(0, old.b);
    char repaired[12];
    ASSERT_EQ(0, S().GetDriveUnitProductionDataOld(catalog, dserial, built, repaired));
    EXPECT_EQ("2023-12-31XY", std::string(repaired, 12));
}

TEST_F(RecordOperationsTest, AFailedReadStillWritesEveryFieldFromTheClearedBuffer) {
    Router().QueueReply(1010);
    char type[32], version[32], serial[13];
    // Filled with x so that the empty string below can come from the read alone.
    std::memset(serial, 'x', sizeof serial);
    int16_t revision = 9, board = 9, axes = 9, cards = 9;
    int32_t cycles = 9;
    EXPECT_EQ(1010, S().GetControllerProdInfo(type, version, serial, &revision, &board, &cycles, &axes, &cards));
    EXPECT_STREQ("", serial);
    // The 9s have become zeros, so a caller must look at the code to tell a failure from a record
    // of zeros. GetOptionCardProdInfo differs: it leaves its outputs alone on failure.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), (std::vector<int>{revision, board, cycles, axes, cards}));

    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().SetControllerProdInfo("a", "b", "c", 1, 2, 3, 4, 5));
}

TEST_F(RecordOperationsTest, BoardRecordsInBothForms) {
    // The current form: a 32-bit modification state, texts cut to 13, 11 and 11 bytes.
    ASSERT_EQ(0, S().SetPCBProductionData(-1, 1, 2, 3, 4, 0x12345678u, "SERIAL-NUMBER-LONG", "DEV1", 5,
                                          "DEVICE-TWO-LONG", 6));
    Bytes current(72);
    current.Long(0, 0xFFFFFFFFu).Long(8, 0x12345678u).Text(12, "SERIAL-NUMBE").Text(25, "DEV1").Text(37, "DEVICE-TWO-");
    current.b[4] = 1, current.b[5] = 2, current.b[6] = 3, current.b[7] = 4, current.b[36] = 5, current.b[48] = 6;
    // This fills the serial field with no NUL left, and the byte behind it already belongs to the
    // next text.
    current.b[24] = 'R';  // the 13th serial byte
    ExpectWrite(693, current.b);

    // The older form: a 16-bit modification state, the same fields further forward, 20 zero bytes.
    ASSERT_EQ(0, S().SetPCBProductionDataOld(2, 1, 2, 3, 4, 0x12345678u, "S", "D1", 5, "D2", 6));
    Bytes older(72);
    // The low half 0x5678 of the state is stored in two bytes, which moves the serial and what
    // follows it forward by two.
    older.Long(0, 2).Half(8, 0x5678).Text(10, "S").Text(23, "D1").Text(35, "D2");
    older.b[4] = 1, older.b[5] = 2, older.b[6] = 3, older.b[7] = 4, older.b[34] = 5, older.b[46] = 6;
    ExpectWrite(368, older.b);

    // Replies leave out the index word at the front. The older one is also shorter, 48 bytes
    // against 68, as it stops before the 20 zero bytes that end the write.
    const struct {
        bool old;
        std::vector<uint8_t> record;
    } reads[] = {{false, std::vector<uint8_t>(current.b.begin() + 4, current.b.end())},
                 {true, std::vector<uint8_t>(older.b.begin() + 4, older.b.begin() + 52)}};
    for (const auto& c : reads) {
        Router().QueueReply(0, c.record);
        uint8_t type = 0, artwork = 0, functional = 0, maker = 0, rev1 = 0, rev2 = 0;
        uint32_t state = 0;
        char serial[13], device1[11], device2[11];
        const int16_t code = c.old ? S().GetPCBProductionDataOld(2, &type, &artwork, &functional, &maker, &state,
                                                                 serial, device1, &rev1, device2, &rev2)
                                   : S().GetPCBProductionData(2, &type, &artwork, &functional, &maker, &state, serial,
                                                              device1, &rev1, device2, &rev2);
        ASSERT_EQ(0, code);
        ExpectRead(c.old ? 368 : 693, {2}, c.old ? 48 : 68);
        // The older write dropped the upper half of the state, so 0x5678 is what can come back.
        EXPECT_EQ(c.old ? 0x5678u : 0x12345678u, state);
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), (std::vector<int>{type, artwork, functional, maker, rev1, rev2}));
        // strnlen stops at 11, as the current form fills device2 to its last byte without a NUL.
        EXPECT_EQ(c.old ? std::string("D2") : std::string("DEVICE-TWO-"), std::string(device2, strnlen(device2, 11)));
    }
}

TEST_F(RecordOperationsTest, OptionCardRecordsAndTheParameterTable) {
    // A 40-character version text goes as its first 32 characters without a NUL.
    const std::string forty(40, 'v');
    ASSERT_EQ(0, S().SetOptionCardProdInfo(1, 7, -2, forty.c_str(), "SN1", "V2", "0123456789ABCD", 4));
    Bytes card(104);
    // The 32 bytes at 12 are full, so the text at 44 follows them directly; -2 is sign-extended to
    // 32 bits.
    card.Long(0, 1).Long(4, 7).Long(8, 0xFFFFFFFEu).Text(12, std::string(32, 'v')).Text(44, "SN1").Text(56, "V2")
        .Text(88, "0123456789AB").Long(100, 4);
    ExpectWrite(1139, card.b);

    // The reply starts behind the card number, which leaves 104 - 4 = 100 bytes.
    Router().QueueReply(0, std::vector<uint8_t>(card.b.begin() + 4, card.b.end()));
    int16_t type = 0, version = 0, axes = 0;
    char v1[32], s1[12], v2[32], s2[12];
    ASSERT_EQ(0, S().GetOptionCardProdInfo(1, &type, &version, v1, s1, v2, s2, &axes));
    ExpectRead(1139, {1}, 100);
    EXPECT_EQ((std::vector<int>{7, -2, 4}), (std::vector<int>{type, version, axes}));
    EXPECT_EQ("0123456789AB", std::string(s2, 12));
    // Written only on success.
    Router().QueueReply(1010);
    type = 99;
    EXPECT_EQ(1010, S().GetOptionCardProdInfo(1, &type, &version, v1, s1, v2, s2, &axes));
    EXPECT_EQ(99, type);

    // Each value is the low half of its word, taken as signed: 0x10005 gives 5 and 0xFFFF gives
    // -1.
    Router().QueueWordsReply(0, {0x10005, 0xFFFF});
    int16_t first = 0, second = 0;
    ASSERT_EQ(0, S().GetParameterTableInfo(300, &first, &second));
    ExpectRead(708, {300}, 8);
    EXPECT_EQ(5, first);
    EXPECT_EQ(-1, second);

    const int32_t values[] = {1, -2, 3};
    ASSERT_EQ(0, S().SetParameterTableValues(10, 3, values));
    Bytes table(20);
    // The first index and the count come before the values, so three values make 8 + 3 * 4 = 20
    // bytes.
    table.Long(0, 10).Long(4, 3).Long(8, 1).Long(12, 0xFFFFFFFEu).Long(16, 3);
    ExpectWrite(710, table.b);
    // Taken before the two refused calls, to show that neither a negative count nor a null array
    // reaches the router.
    const std::size_t sent = Router().requests.size();
    EXPECT_EQ(1066, S().SetParameterTableValues(10, -1, values));
    EXPECT_EQ(1066, S().SetParameterTableValues(10, 3, nullptr));
    EXPECT_EQ(sent, Router().requests.size());
}

}  // namespace
}  // namespace vm::vorn::testing
