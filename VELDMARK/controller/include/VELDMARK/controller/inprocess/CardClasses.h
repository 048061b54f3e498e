#pragma once
// The card classes: the ISA card by its ports (CTVXStd), the ISA card as the program creates it
// (CTavrixPC, forwarding to an inner transport), and the cards through their older driver
// (CTVX_Win32 with CTVX_NT for the ISA card and CTavrixPCI/CTavrixPCI1 for the PCI card).
#include <memory>
#include <string>

#include "VELDMARK/controller/inprocess/CTVXBase.h"
#include "VELDMARK/controller/inprocess/CardDevice.h"
#include "VELDMARK/controller/inprocess/PortAccess.h"

namespace vm::host {
class CZelvaneMutex;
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
  CTVXStd(int32_t value, int16_t address, PortAccess& ports);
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

  bool IsOpen() const { return m_pDevice != nullptr; }
  int16_t CardIndex() const { return m_nCardIndex; }

 protected:
  // The checks of a cell written through the driver: the mailboxes (and word 1021 on the ISA
  // card) answer 1126, addresses beyond the host mailbox or negative 1011.
  int16_t WriteCell(int32_t addr, int32_t value, bool unchecked);

  CardDevice* Device() { return m_pDevice.get(); }

  int16_t m_nCardIndex;
  int32_t m_bNT = 1;  // this system is of the NT kind

 private:
  CardDeviceOpener& m_opener;
  std::unique_ptr<CardDevice> m_pDevice;
};

// The ISA card through the driver, device "\\.\Tavrix" + the board address in hexadecimal.
class CTVX_NT : public CTVX_Win32 {
 public:
  CTVX_NT(int32_t value, int16_t address, CardDeviceOpener& opener = NoCardDriver());

  int16_t ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) override;
  int16_t WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) override;
  std::string GetDeviceName() const override;
  const CardConstants& Constants() const override { return kIsaCard; }
};

// The PCI card through the driver: every word is a cell.
class CTavrixPCI : public CTVX_Win32 {
 public:
  CTavrixPCI(int32_t kind, int16_t type, int32_t value, int16_t index, CardDeviceOpener& opener = NoCardDriver());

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
};

// The PCI card the program creates: device "\\.\TavrixPCI" + the card index, opened at once.
class CTavrixPCI1 : public CTavrixPCI {
 public:
  CTavrixPCI1(int32_t value, int16_t index, CardDeviceOpener& opener = NoCardDriver());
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
