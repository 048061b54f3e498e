/*
 * Lets a changer's logic run with no serial port behind it. RecordingXt hands its link to the
 * changer's m_pLink on construction and keeps a plain pointer to it, through which a test scripts
 * results and reads the log. The mutex guards the logs, the scripted results and the close count,
 * so polling and a test can use them from different threads. A test that changes the answer fields
 * while polling runs has to hold lock itself.
 */
#pragma once
// A link double for tests of the changer above the bytes: it records the commands and queries it
// is given (each command as its opcode and data bytes), answers queries from fields and returns
// scripted results per opcode. RecordingXt<Changer> is a changer class on it.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "VELDMARK/tooling/AtcXT.h"

namespace veld::test {

class RecordingXtLink : public CAtcXTComm {
 public:
  using Bytes = std::vector<std::uint8_t>;

  int Open(CAtcXT* owner) override {
    m_pOwner = owner;
    return openResult;
  }
  int Close() override {
    std::lock_guard hold(lock);
    ++closes;
    return 1;
  }
  int SendCommand(const XTCommand& command) override {
    std::lock_guard hold(lock);
    Bytes sent{command.opcode};
    sent.insert(sent.end(), command.data, command.data + command.count);
    commands.push_back(sent);
    // The command is logged by now, so one scripted to fail still shows in Commands(). Each send
    // uses up one result: after {5, 0} the first send returns 5, the second 0, and later ones 0 as
    // well.
    auto it = results.find(command.opcode);
    if (it == results.end() || it->second.empty()) return 0;
    const int result = it->second.front();
    it->second.pop_front();
    return result;
  }
  int SendQuery(XTQuery& query) override {
    std::lock_guard hold(lock);
    queries.push_back(query.opcode);
    Bytes reply;
    switch (query.opcode) {
      case 1:
        reply = {static_cast<std::uint8_t>(firmware), static_cast<std::uint8_t>(firmware >> 8)};
        break;
      case 2:
        reply = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8),
                 static_cast<std::uint8_t>(status >> 16), static_cast<std::uint8_t>(status >> 24),
                 static_cast<std::uint8_t>(status2), static_cast<std::uint8_t>(status2 >> 8)};
        break;
      case 4:
        reply = {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8)};
        break;
      default:
        reply = {carousel};
        break;
    }
    // A scripted failure leaves query.reply untouched, though the query is already logged.
    if (queryResult != 0) return queryResult;
    // Bounded by both sizes: with count 1 and firmware 0x0233 only the low byte, 0x33, is written.
    for (int i = 0; i < query.count && i < static_cast<int>(reply.size()); ++i) query.reply[i] = reply[i];
    return 0;
  }
  int Resync() override { return 1; }
  int ReadByte(std::uint8_t*) override { return 0; }
  int WriteByte(std::uint8_t) override { return 1; }

  std::vector<Bytes> Commands() {
    std::lock_guard hold(lock);
    return commands;
  }
  // Scripted results not yet used and the close count survive this.
  void Clear() {
    std::lock_guard hold(lock);
    commands.clear();
    queries.clear();
  }
  // The results opcode gives, in turn (0 once they are used up).
  void Results(std::uint8_t opcode, std::deque<int> sequence) {
    std::lock_guard hold(lock);
    results[opcode] = std::move(sequence);
  }

  std::mutex lock;
  int openResult = 0;
  int queryResult = 0;
  std::uint16_t firmware = 0x0233;
  std::uint32_t status = 0x150000;
  std::uint16_t status2 = 0x2;
  std::uint16_t flags = 0;
  std::uint8_t carousel = 0;
  std::vector<Bytes> commands;
  Bytes queries;
  std::map<std::uint8_t, std::deque<int>> results;
  int closes = 0;
};

template <class Changer>
class RecordingXt : public Changer {
 public:
  RecordingXt() {
    auto made = std::make_unique<RecordingXtLink>();
    link = made.get();
    this->m_pLink = std::move(made);
  }
  // Polling has to end here, while this class's overrides and pollPeriod still exist for
  // CommThread.
  ~RecordingXt() override { this->StopPolling(); }
  int CommThread() override { return this->RunPollingLoop(pollPeriod, false); }
  int SendCommand(const XTCommand& command) override {
    const int result = Changer::SendCommand(command);
    if (result == kXtOk) this->ClearReadyAfterSend();
    return result;
  }

  RecordingXtLink* link = nullptr;
  std::uint32_t pollPeriod = 100;
};

}  // namespace veld::test
