#pragma once
// The card classes: the ISA card by its ports (CTVXStd), the ISA card as the program creates it
// (CTavrixPC, forwarding to an inner transport), and the cards through their older driver
// (CTVX_Win32 with CTVX_NT for the ISA card and CTavrixPCI/CTavrixPCI1 for the PCI card).
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "VELDMARK/controller/inprocess/CTVXBase.h"
#include "VELDMARK/controller/inprocess/CardDevice.h"
#include "VELDMARK/controller/inprocess/PortAccess.h"

namespace vm::host {
class CZelvaneMutex;
}
namespace vm::sys {
class Event;
class Thread;
}

namespace veld {

// The ISA card's constants, for every class that reaches it.
class CIsaCardConstants : public CTVXBase {
 public:
  using CTVXBase::CTVXBase;
  const CardConstants& Constants() const override { return kIsaCard; }
};

// The ISA card by its two registers; every access holds the named mutex "Tavrix0x" + the board
// address in hexadecimal, shared by every object and process that reaches the same address.
class CTVXStd : public CIsaCardConstants {
 public:
  // `lockKey` replaces the card's usual lock key ("TAVRIX" + address) when given.
  CTVXStd(int32_t value, int16_t address, PortAccess& ports, const std::string& lockKey = {});
  ~CTVXStd() override;

  int16_t ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) override;
  int16_t WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) override;

  static std::string PortMutexName(int16_t address);

 private:
  uint16_t AddressPort() const { return static_cast<uint16_t>(m_nBoard); }
  uint16_t DataPort() const { return static_cast<uint16_t>(m_nBoard + 2); }

  PortAccess& m_ports;
  std::unique_ptr<vm::host::CZelvaneMutex> m_hPortMutex;
};

// Any card through the older driver: the device opened by its name, the card index, and the
// requests in place of direct DPR access. With the device closed every request answers 1039.
class CTVX_Win32 : public CTVXBase {
 public:
  CTVX_Win32(int32_t kind, int32_t value, int16_t board, int16_t cardIndex, CardDeviceOpener& opener);
  ~CTVX_Win32() override;

  // 0 when open; else opens the device: 1070 when it does not open.
  int16_t OpenDevice() override;
  int16_t CloseDevice() override;
  // 1 while the device is open.
  int16_t IsCardPresent(int32_t* present) override;
  int16_t Transact(const TVXRequest& request, int32_t flag) override;
  int16_t ReadDPRLong(int32_t addr, int32_t* value) override;
  int16_t WriteDPRLong(int32_t addr, int32_t value) override;
  int16_t ResetController(int32_t bootSource) override;
  int16_t ReadTerminalByte(char* c) override;
  int16_t WriteTerminalByte(char c) override;

  // ---- Events ----
  // A handler of an event type gets, after the card object, by type: nothing (0, 0) for the types
  // 0 to 5; the event data for 6, 9, 12, 13, 14 and 16; both data words for 7; the host-mailbox
  // byte for 11 and 15. It runs on the type's own event thread and must not remove its own type.
  using EventHandler = std::function<void(CController& card, int32_t first, int32_t second)>;
  static constexpr int kEventTypes = 30;
  static constexpr int kLastEventType = 16;
  // Installs the handler of an event type (registered with the driver, its event thread started,
  // the event switched on by the type's request), or removes it when null (switched off, thread
  // ended, registration withdrawn). 1086 for the types 8, 10 and outside 0 to 16; 1136 when a
  // handler is installed already (it stays); 1039 with the device closed, where a removal answers 0.
  int16_t SetEventHandler(int32_t type, EventHandler handler);
  bool HasEventHandler(int32_t type) const;
  // The event's mask bit for the requests 519 and 520 around a handler: 1 << type, 0 for 8, 15, 16.
  static uint32_t EventMask(int32_t type);

  // ---- Transfers ----
  // The program text in one request; only the line lengths are checked here (the callbacks are
  // not called). 1039 with the device closed, then 1029 for a mode outside 1 to 3.
  int16_t DownloadProgram(const std::string& path, int32_t mode, const LineCallback& onLine,
                          const TransferAbort& abort, int32_t* lineNumber, TransferProgress* window) override;
  int16_t UploadProgram(const std::string& path, int32_t mode, const LineCallback& onLine, const TransferAbort& abort,
                        TransferProgress* window) override;
  // The loaded sections in one request, after the whole file has been read and checked.
  int16_t LoadCOFF(const std::string& path, int32_t loadMode) override;
  // The HEX image through the card's boot loader, every record checked before the first is sent.
  int16_t LoadHexImage(const std::string& path) override;
  // The driver starts the firmware it loads: 1062.
  int16_t StartFirmware() override;

  // ---- Program text and firmware through the driver ----
  // Both answer 1039 with the device closed, then 1029 for a mode outside 1 to 3.
  int16_t DownloadProgramText(int32_t mode, std::span<const uint8_t> text);
  int16_t UploadProgramText(int32_t mode, std::span<uint8_t> buffer, uint32_t* length);
  int16_t LoadSections(std::span<const SectionBlock> blocks, uint32_t entryPoint, int32_t loadMode);
  // 0 when the driver takes a whole image in one BulkLoad.
  int16_t QueryBulkLoad();
  int16_t BulkLoad(std::span<const uint32_t> words);

  bool IsOpen() const { return m_pDevice != nullptr; }
  int16_t CardIndex() const { return m_nCardIndex; }

 protected:
  // Removes every installed handler; each card class's destructor calls it while the object is
  // still whole, as the event threads call its operations.
  void RemoveAllEventHandlers();
  // The checks of a cell written through the driver: the mailboxes (and word 1021 on the ISA
  // card) answer 1126, addresses beyond the host mailbox or negative 1011.
  int16_t WriteCell(int32_t addr, int32_t value, bool unchecked);

  CardDevice* Device() { return m_pDevice.get(); }

  int16_t m_nCardIndex;
  int32_t m_bNT = 1;  // this system is of the NT kind

 private:
  struct EventSlot {
    EventHandler handler;
    std::shared_ptr<vm::sys::Event> event;
    std::atomic<bool> stop{false};
    std::unique_ptr<vm::sys::Thread> thread;
  };
  void EventThread(int32_t type);
  int16_t SwitchEvent(int32_t type, int32_t on);

  CardDeviceOpener& m_opener;
  std::unique_ptr<CardDevice> m_pDevice;
  mutable std::mutex m_eventLock;
  std::array<EventSlot, kEventTypes> m_events;
};

// The ISA card through the driver, device "\\.\Tavrix" + the board address in hexadecimal.
class CTVX_NT : public CTVX_Win32 {
 public:
  CTVX_NT(int32_t value, int16_t address, CardDeviceOpener& opener = NoCardDriver());
  ~CTVX_NT() override;

  int16_t ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) override;
  int16_t WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) override;
  std::string GetDeviceName() const override;
  const CardConstants& Constants() const override { return kIsaCard; }
};

// The PCI card through the driver: every word is a cell.
class CTavrixPCI : public CTVX_Win32 {
 public:
  CTavrixPCI(int32_t kind, int16_t type, int32_t value, int16_t index, CardDeviceOpener& opener = NoCardDriver());
  // Ends every installed event handler first.
  ~CTavrixPCI() override;
  // Cells 1017 and 1018.
  int16_t ReadEventData(int32_t* data, int32_t* data2) override;

  // The low 16 bits of the cell.
  int16_t ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) override;
  int16_t WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) override;
  int16_t WriteDPRWord(int32_t addr, int16_t value) override;
  // The card is there when the driver reports it present; else 1014.
  int16_t TestDPR() override;
  // The 128-byte product-information record the card's firmware puts into its DPR.
  int16_t ReadProductInfo(std::span<uint8_t> record) override;
  int16_t GetCardIndex(int16_t* index) override;
  const CardConstants& Constants() const override { return kPciCard; }

  static constexpr size_t kProductInfoBytes = 128;
  static constexpr int32_t kEventDataCell = 1017;  // and 1018
};

// The PCI card the program creates: device "\\.\TavrixPCI" + the card index, opened at once.
class CTavrixPCI1 : public CTavrixPCI {
 public:
  CTavrixPCI1(int32_t value, int16_t index, CardDeviceOpener& opener = NoCardDriver());
  ~CTavrixPCI1() override;
  std::string GetDeviceName() const override;
};

// The ISA card the program creates: it forwards the device, request and word operations to its
// inner transport (through the driver on this system) and runs everything else itself on the
// inner transport's words. Both objects open the same named locks.
class CTavrixPC : public CIsaCardConstants {
 public:
  CTavrixPC(int32_t value, int16_t address, CardDeviceOpener& opener = NoCardDriver());
  // With a given inner transport (the ISA card by its ports, say).
  CTavrixPC(int32_t value, int16_t address, std::unique_ptr<CTVXBase> inner);
  ~CTavrixPC() override;

  int16_t Transact(const TVXRequest& request, int32_t flag) override;
  int16_t CloseDevice() override;
  int16_t IsCardPresent(int32_t* present) override;
  int16_t OpenDevice() override;
  int16_t ReadDPRLong(int32_t addr, int32_t* value) override;
  int16_t ReadDPRWord(int32_t addr, int16_t* value) override;
  int16_t WriteDPRLong(int32_t addr, int32_t value) override;
  int16_t WriteDPRWord(int32_t addr, int16_t value) override;
  int16_t ResetController(int32_t bootSource) override;
  int16_t ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) override;
  int16_t WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) override;

  CTVXBase& Inner() { return *m_pInner; }

 private:
  std::unique_ptr<CTVXBase> m_pInner;
};

}  // namespace veld
