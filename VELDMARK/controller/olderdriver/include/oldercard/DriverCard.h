#pragma once
// What the stand-in of the cards' older driver does for one emulated card: every request runs on
// the card one at a time (the requests of all clients serialised by the card's own lock), a
// transaction by the host side of the dual-port memory request protocol; terminal bytes through
// the card's rings; the program store of the program-text requests; the firmware image loaded;
// the bridge registers; and the event registrations that the card's events are handed to.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "VELDMARK/controller/inprocess/TVXRequest.h"
#include "oldercard/EmulatedOlderCard.h"
#include "oldercard/OlderDriverInterface.h"

namespace veld {
class CTVXBase;
class PortAccess;
}

namespace oldercard {

class DriverCard {
 public:
  // The driver's own locks for the card are named after `lockKey`, apart from its clients'.
  DriverCard(EmulatedOlderCard& card, const std::string& lockKey);
  ~DriverCard();
  DriverCard(const DriverCard&) = delete;
  DriverCard& operator=(const DriverCard&) = delete;

  int16_t Transact(const veld::TVXRequest& request);
  int16_t ReadCell(int32_t addr, int32_t* value);
  int16_t WriteCell(int32_t addr, int32_t value);
  int16_t ReadWord(int32_t addr, int16_t* value);
  int16_t WriteWord(int32_t addr, int32_t value);
  int16_t ReadTerminalByte(char* c);
  int16_t WriteTerminalByte(uint8_t c);
  int16_t ResetController(int32_t bootSource);
  // The program store, one text a mode (1 to 3); the text ends with the byte 26.
  int16_t DownloadProgram(int32_t mode, std::span<const uint8_t> text);
  int16_t UploadProgram(int32_t mode, std::vector<uint8_t>* text);
  int16_t LoadApplication(const olderdriver::SectionImage& image);
  int16_t LoadWords(std::span<const uint32_t> words);
  // Byte offsets 0 to 252, multiples of 4 (else 1011).
  int16_t ReadBridge(uint32_t offset, uint32_t* value);
  int16_t WriteBridge(uint32_t offset, uint32_t value);

  static constexpr uint32_t kDriverVersion = 3;
  bool IsPci() const { return m_card.Words() == 4096; }

  // ---- Events ----
  // `signal` is called once for every event of `type` the card raises while registered (on the
  // raising thread). Token 0 is not a registration.
  using Signal = std::function<void()>;
  int16_t Register(int32_t type, uint64_t token, Signal signal);
  void Unregister(int32_t type, uint64_t token);
  size_t Registrations() const;

  // ---- Observation ----
  const olderdriver::SectionImage& LoadedImage() const { return m_image; }
  const std::vector<uint32_t>& LoadedWords() const { return m_words; }

 private:
  void OnEvent(int type);

  EmulatedOlderCard& m_card;
  std::unique_ptr<veld::PortAccess> m_ports;
  std::unique_ptr<veld::CTVXBase> m_host;
  std::mutex m_requestLock;  // one request on the card at a time
  std::array<std::vector<uint8_t>, 4> m_programs;
  olderdriver::SectionImage m_image;
  std::vector<uint32_t> m_words;
  std::array<uint32_t, 64> m_bridge{};
  mutable std::mutex m_eventLock;
  std::map<std::pair<int32_t, uint64_t>, Signal> m_registrations;
};

}  // namespace oldercard
