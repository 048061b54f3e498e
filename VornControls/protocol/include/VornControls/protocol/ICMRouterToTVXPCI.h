#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMRouter.h"

namespace vm::kernel {
class DeviceFile;
}
namespace vm::host {
class CICMLogFile;
}
namespace tavrixpci {
class ReopeningDevice;
}

namespace vm::vorn {

class CICMLogFileStore;

// Device interface class of the PCI cards' driver.
extern const char* const kTavrixPciInterfaceClass;

// Carries ICM transactions and dual-port memory accesses straight to the PCI card driver, without
// the host communication server. The card number counts the devices of the class whose path holds
// "&dev_", in enumeration order; the device at that position is used when its device number is
// the generation. Otherwise the older driver's device name of the card is opened
// ("\\.\TavrixPCI" + card for the first generation, "\\.\TavrixPCI_2" + card for the second).
// Which driver answers is learnt at the open: the capability request of the current driver, else
// the older driver's requests. A router whose card cannot be opened answers 1039. A driver that
// goes away after the open is found again: the request that finds it gone fails (1084), the next
// one opens the card's device again and answers 1025 (the card lost its settings), and the ones
// after it reach the driver as before.
class CICMRouterToTVXPCI : public CICMRouter {
public:
    enum DriverKind : int32_t { kDriverNT = 1, kDriverKMDF = 2 };

    CICMRouterToTVXPCI(int16_t card, int16_t generation, CICMLogFileStore* logs = nullptr);
    ~CICMRouterToTVXPCI() override;

    int IsServerLink() override { return 0; }
    int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) override;
    // On the current driver the requests go out together and the driver answers them in order; each
    // waits at most the request time-out from their sending.
    void TransactTogether(std::span<ICMFrontStruct* const> headers, std::span<int16_t> results) override;
    bool SendsTogether() const override { return m_device && m_nDriverKind == kDriverKMDF; }
    int16_t TransactFrame(K7Frame* frame) override;
    int16_t SetDCFSection(int16_t bus, int16_t node) override;
    int16_t GetUSBDeviceCount(int32_t productId, int16_t* count) override;
    int16_t GetDPRFloat(int16_t address, float* value) override;
    int16_t SetDPRFloat(int16_t address, float value) override;
    int16_t GetDPRLong(int16_t address, int32_t* value) override;
    int16_t SetDPRLong(int16_t address, int32_t value) override;

    bool IsOpen() const { return m_device != nullptr; }
    int32_t GetDriverKind() const { return m_nDriverKind; }
    vm::host::CICMLogFile* GetLogFile() const { return m_pLogFile; }

    // The interface path of the card among paths in enumeration order; empty when none fits.
    static std::string ChooseDevicePath(const std::vector<std::string>& paths, int16_t card, int16_t generation);
    // The older driver's device name of a card; empty for a generation other than 1 and 2.
    static std::string OlderDriverDeviceName(int16_t card, int16_t generation);

private:
    // Sends one request and waits for its answer at most the driver's request time-out: 0 when
    // the driver answered with success, 1092 when it did not answer in time (its late answer is
    // dropped), 1084 when the call failed.
    int16_t Request(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                    uint32_t* returned);
    // The handle for a request (the driver's device opened again when its driver went away); null
    // or not, *refused is 1039 when the card was never opened, 1025 when its device was just
    // opened again (nothing is sent then), else 0.
    std::shared_ptr<vm::kernel::DeviceFile> LiveDevice(int16_t* refused);
    int16_t TransactKMDF(const ICMFrontStruct& header);
    // The checks Transact makes before anything is sent: 0, or the code the request answers.
    int16_t CheckRequest(const ICMFrontStruct* header) const;
    // The current driver's request packet of a transaction; its length.
    static uint32_t EncodeKMDF(const ICMFrontStruct& header, std::span<uint8_t> packet);
    // The transaction's code from the request's result and the driver's answer, its reply copied
    // into the header's buffer; the answer or the error logged.
    int16_t DecodeKMDF(const ICMFrontStruct& header, int16_t result, std::span<const uint8_t> answer, uint32_t returned);
    int16_t TransactNT(const ICMFrontStruct& header);
    void QueryDriverKind();

    std::unique_ptr<tavrixpci::ReopeningDevice> m_device;  // null when the card could not be opened
    int16_t m_nCard;
    int32_t m_nDriverKind = kDriverNT;
    vm::host::CICMLogFile* m_pLogFile = nullptr;
    CICMLogFileStore* m_pLogs;
};

class CICMRouterToTVXPCI1 : public CICMRouterToTVXPCI {
public:
    explicit CICMRouterToTVXPCI1(int16_t card, CICMLogFileStore* logs = nullptr) : CICMRouterToTVXPCI(card, 1, logs) {}
};

class CICMRouterToTVXPCI2 : public CICMRouterToTVXPCI {
public:
    explicit CICMRouterToTVXPCI2(int16_t card, CICMLogFileStore* logs = nullptr) : CICMRouterToTVXPCI(card, 2, logs) {}
};

}  // namespace vm::vorn
