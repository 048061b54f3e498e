#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "RecordingCard.h"

namespace veld::testing {
namespace {

// What a probe hands a member as out-parameters, by reply letter.
struct CardApiOuts {
  int16_t s[4] = {};
  int32_t x[4] = {};
  int32_t l[4] = {};
  float f[4] = {};
};

struct CardApiProbe {
  uint16_t code;
  const char* request;
  const char* reply;
  int32_t flag;
  uint16_t (*call)(CController& card, const uint32_t* in, CardApiOuts& out);
};

const CardApiProbe kProbes[] = {
#include "VELDMARK/controller/inprocess/generated/CardApiProbes.inc"
};

// Argument values by position: a negative 16-bit value, a word with its top bit set, a float's
// bits, a nonzero flag, and so on.
constexpr uint32_t kArgs[] = {0x0000FFFE, 0x80000003, 0x3FC00000, 0x00000007, 0xFFFF8000, 0x7FFF0001};
// Reply words: 16-bit halves with the sign bit set, a float's bits.
const std::vector<uint32_t> kReply = {0x8001FFFF, 0x00017FFF, 0xBF800000, 0x12345678};

uint32_t Encoded(char letter, uint32_t in) {
  switch (letter) {
    case 'h': return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(in)));
    case 'b': return in != 0 ? 1u : 0u;
    default: return in;  // w, and f as the same bits
  }
}

TEST(CardApiFamily, EveryPlainMemberPacksAndUnpacksByItsLetters) {
  std::map<int, int> seen;
  for (const CardApiProbe& p : kProbes) {
    const std::string request = p.request, reply = p.reply;
    SCOPED_TRACE("Api" + std::to_string(p.code) + " " + request + ">" + reply);
    ++seen[p.code];
    RecordingCard card;
    card.replyWords = kReply;
    card.answer = 59;  // the result passes through, and the outputs are written all the same
    CardApiOuts out;
    ASSERT_EQ(p.call(card, kArgs, out), 59);
    ASSERT_EQ(card.sent.size(), 1u);
    const RecordingCard::Sent& s = card.sent[0];
    EXPECT_EQ(s.code, p.code);
    EXPECT_EQ(s.flag, p.flag);
    EXPECT_EQ(s.segmentCount, 0);
    EXPECT_EQ(s.replyBytes, 4 * reply.size());
    ASSERT_EQ(s.words.size(), request.size());
    for (size_t i = 0; i < request.size(); ++i) EXPECT_EQ(s.words[i], Encoded(request[i], kArgs[i])) << i;
    for (size_t i = 0; i < reply.size(); ++i) {
      const uint32_t w = kReply[i];
      switch (reply[i]) {
        case 'S': EXPECT_EQ(out.s[i], static_cast<int16_t>(w & 0xFFFF)) << i; break;
        case 'X': EXPECT_EQ(out.x[i], static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))) << i; break;
        case 'L': EXPECT_EQ(static_cast<uint32_t>(out.l[i]), w) << i; break;
        case 'F': EXPECT_EQ(std::bit_cast<uint32_t>(out.f[i]), w) << i; break;
        default: ADD_FAILURE() << reply[i];
      }
    }
  }
  // Each function code has one member.
  for (const auto& [code, n] : seen) EXPECT_EQ(n, 1) << code;
}

TEST(CardApiFamily, ArgumentsAndRepliesByExample) {
  RecordingCard card;
  card.replyWords = {0x0001FFFF};
  int16_t s = 0;
  EXPECT_EQ(card.Api438(3, &s), 0);
  EXPECT_EQ(card.sent.back().code, 438);
  EXPECT_EQ(card.sent.back().words, (std::vector<uint32_t>{3}));
  EXPECT_EQ(card.sent.back().replyBytes, 4);
  EXPECT_EQ(s, -1);  // the low half of 0x0001FFFF
  EXPECT_EQ(card.Api438(-1, &s), 0);
  EXPECT_EQ(card.sent.back().words, (std::vector<uint32_t>{0xFFFFFFFFu}));

  EXPECT_EQ(card.Api446(2), 0);
  EXPECT_EQ(card.sent.back().flag, 1);
  EXPECT_EQ(card.Api439(1, 2), 0);
  EXPECT_EQ(card.sent.back().flag, 0);
  EXPECT_EQ(card.sent.back().replyBytes, 0);

  card.replyWords = {65535};
  int32_t x = 0, l = 0;
  EXPECT_EQ(card.Api443(0, &x), 0);  // rule X
  EXPECT_EQ(x, -1);
  EXPECT_EQ(card.Api426(0, &l), 0);  // rule L
  EXPECT_EQ(l, 65535);

  EXPECT_EQ(card.Api272(5), 0);  // rule b
  EXPECT_EQ(card.sent.back().words, (std::vector<uint32_t>{1}));
  EXPECT_EQ(card.Api272(0), 0);
  EXPECT_EQ(card.sent.back().words, (std::vector<uint32_t>{0}));

  card.replyWords = {0x00000000, 0xBF800000, 0x3F800000, 0x0000BF80};
  int16_t a = 7, d = 7;
  float b = 0, c = 0;
  EXPECT_EQ(card.Api499(&a, &b, &c, &d), 0);
  EXPECT_EQ(card.sent.back().replyBytes, 16);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, -1.0f);
  EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(d, -16512);  // 0xBF80 as a 16-bit value
  EXPECT_EQ(card.Api1(), 0);
  EXPECT_TRUE(card.sent.back().words.empty());
  EXPECT_EQ(card.Api2(0, nullptr), 0);  // an absent out-parameter is not written
}

// The data file against the shape counts stated with it.
TEST(CardApiFamily, TheMemberTableHoldsTheCountsItStates) {
  auto rows = [](const std::string& file) {
    std::ifstream in(std::string(VELD_CARD_API_DATA) + "/" + file);
    std::vector<std::vector<std::string>> table;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      std::string field;
      while (std::getline(split, field, '\t')) fields.push_back(field);
      table.push_back(fields);
    }
    return table;
  };
  std::map<std::string, int> shapes;
  int plain = 0;
  for (const auto& r : rows("card_members.tsv")) {
    ASSERT_GE(r.size(), 6u);
    if (r[5] != "plain") continue;
    ++plain;
    std::string shape = r[2] == "-" ? "" : r[2];
    if (r[3] != "-") shape += ">" + r[3];
    if (shape.empty()) shape = "-";
    if (r[4] == "1") shape += "/1";
    ++shapes[shape];
  }
  for (const auto& r : rows("card_shape_counts.tsv")) {
    ASSERT_EQ(r.size(), 2u);
    if (r[0] == "all")
      EXPECT_EQ(plain, std::stoi(r[1]));
    else
      EXPECT_EQ(shapes[r[0]], std::stoi(r[1])) << r[0];
  }
  EXPECT_EQ(std::size(kProbes), static_cast<size_t>(plain));
}

}  // namespace
}  // namespace veld::testing
