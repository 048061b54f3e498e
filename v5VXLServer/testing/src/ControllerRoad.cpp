/*
 * Carries one controller transaction over either of two routes behind the same interface: straight
 * to the PCI driver's device file, or through the server object's dispatch interface. Both routes
 * pack the request words into bytes, send them and append the reply words to the caller's vector,
 * which they do not clear first. A result of 0 means the reply is there, and failures come back as
 * codes. The open functions set the route up completely or return null, so a road that exists
 * already holds its open card or its linked server.
 */
#include "v5VXLServer/testing/ControllerRoad.h"

#include "pcidriver/ControlCodes.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
#include "platform/kernel/DeviceIoControl.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace vm::vxl::testing {

namespace {

constexpr uint32_t kWriteWord = 0xFF010000u;
constexpr uint32_t kReadWord = 0xFF000000u;
constexpr uint16_t kServerReplyBytes = 256;
constexpr int kFailedCall = 1084;

class CardRoad final : public ControllerRoad {
public:
    explicit CardRoad(std::unique_ptr<kernel::DeviceFile> card) : m_card(std::move(card)) {}
    int Transact(uint16_t keyword, bool write, const std::vector<uint32_t>& args,
                 std::vector<uint32_t>* reply) override {
        // The first word holds the keyword in its low half and the direction in its upper half:
        // keyword 5 becomes 0xFF010005 for a write and 0xFF000005 for a read.
        std::vector<uint32_t> words = {keyword | (write ? kWriteWord : kReadWord)};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<uint8_t> output(1024);
        uint32_t returned = 0;
        kernel::NTSTATUS status = 0;
        if (!m_card->IoControl(tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION, WordBytes(words), output, &returned,
                               &status, 10000) ||
            returned < 4)
            return kFailedCall;
        // The driver's status, the controller's in the upper half of the next word, then the reply.
        if (const uint32_t host = WordAt(output, 0); host != 0) return static_cast<int16_t>(host);
        // A good driver status with fewer than 8 bytes has no controller word to judge, so it
        // counts as a failed call.
        if (returned < 8) return kFailedCall;
        if (const uint32_t refused = WordAt(output, 1) >> 16; refused != 0) return static_cast<int>(refused);
        // Words 0 and 1 were the two statuses. Dividing first drops a broken last word: 18 bytes
        // returned give 4 whole words, so words 2 and 3 are appended.
        for (size_t i = 2; i < returned / 4; ++i) reply->push_back(WordAt(output, i));
        return 0;
    }

private:
    std::unique_ptr<kernel::DeviceFile> m_card;
};

class ServerRoad final : public ControllerRoad {
public:
    explicit ServerRoad(com::ComPtr<IDispatch> server) : m_server(std::move(server)) {}
    int Transact(uint16_t keyword, bool write, const std::vector<uint32_t>& args,
                 std::vector<uint32_t>* reply) override {
        std::vector<uint8_t> bytes;
        const HRESULT hr =
            vm::vxl::testing::Transact(m_server.Get(), keyword, WordBytes(args), kServerReplyBytes, &bytes, write);
        if (FAILED(hr)) return com::HResultToHostError(hr);
        // Takes whole words only: 10 reply bytes give two words and the last two bytes are
        // dropped.
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) reply->push_back(WordAt(bytes, i / 4));
        return 0;
    }

private:
    com::ComPtr<IDispatch> m_server;
};

}  // namespace

std::unique_ptr<ControllerRoad> OpenCardRoad() {
    const std::vector<std::string> paths = kernel::EnumerateDeviceInterfaces(tavrixpci::kInterfaceClass);
    if (paths.empty()) return nullptr;
    std::unique_ptr<kernel::DeviceFile> card = kernel::DeviceFile::Open(paths.front(), true);
    if (!card) return nullptr;
    return std::make_unique<CardRoad>(std::move(card));
}

// Creating the object is not enough: the link method must also succeed, here with two zero
// arguments. If it fails, the smart pointer lets the object go on return.
std::unique_ptr<ControllerRoad> OpenServerRoad(host::VornServerDispid link) {
    com::ComPtr<IDispatch> server;
    if (FAILED(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                server.ReleaseAndGetVoidAddress())) ||
        FAILED(com::CallMethod(server.Get(), link, {com::Variant(SHORT{0}), com::Variant(SHORT{0})})))
        return nullptr;
    return std::make_unique<ServerRoad>(std::move(server));
}

}  // namespace vm::vxl::testing
