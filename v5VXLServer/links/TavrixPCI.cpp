/*
 * Drives a TAVRIXPCI card through its kernel driver: ICM transactions, DPR and PLX registers,
 * serial characters, and firmware, FPGA and EEPROM loading. doDeviceOpen finds the card and probes
 * which driver answers; later calls use that to pick olderRequest or statusRequest, and the latter
 * checks the status word that leads each answer. Higher operations are built from lower ones, so
 * typed DPR access ends in getDPRLong and setDPRLong, and the EEPROM is clocked bit by bit through
 * a PLX register. Loads depend on a fixed order of reset, command and polling, and stop at the
 * first error that matters.
 */
#include "v5VXLServer/links/TavrixPCI.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/host/ApplicationImage.h"
#include "common/host/DSPFloat.h"
#include "common/host/FirmwareFile.h"
#include "common/host/HostErrors.h"
#include "common/host/ICMLogFile.h"
#include "pcidriver/ControlCodes.h"
#include "pcidriver/DriverRequest.h"
#include "pcidriver/ReopeningDevice.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "v5VXLServer/links/ICMLogFileStore.h"

namespace vm::vxl {

namespace pci_detail {

// Control codes of the TAVRIXPCI driver.
constexpr uint32_t kIcmTransaction = tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION;
constexpr uint32_t kReadDprWord = tavrixpci::IOCTL_TAVRIXPCI_READ_DPR_WORD;
constexpr uint32_t kWriteDprWord = tavrixpci::IOCTL_TAVRIXPCI_WRITE_DPR_WORD;
constexpr uint32_t kResetController = tavrixpci::IOCTL_TAVRIXPCI_RESET_CONTROLLER;
constexpr uint32_t kLoadApplication = tavrixpci::IOCTL_TAVRIXPCI_LOAD_APPLICATION;
constexpr uint32_t kReadChar = tavrixpci::IOCTL_TAVRIXPCI_READ_CHAR;
constexpr uint32_t kWriteChar = tavrixpci::IOCTL_TAVRIXPCI_WRITE_CHAR;
constexpr uint32_t kGetCapability = tavrixpci::IOCTL_TAVRIXPCI_GET_CAPABILITY;
constexpr uint32_t kLoadFpga = tavrixpci::IOCTL_TAVRIXPCI_LOAD_FPGA;
// Control codes of the older driver that the TAVRIXPCI driver answers too (with 1003).
constexpr uint32_t kNtReadPlx = olderdriver::IOCTL_TAVRIXPCI_NT_READ_PLX;
constexpr uint32_t kNtWritePlx = olderdriver::IOCTL_TAVRIXPCI_NT_WRITE_PLX;

// Codes returned to callers by the methods below, so their values are part of the interface.
constexpr int16_t kErrUnableToLocate = 1014;
constexpr int16_t kErrInsufficientMemory = 1012;
constexpr int16_t kErrFileBad = 1063;
constexpr int16_t kErrNotExpectedFormat = 1064;

// Appends the lowest byte first whatever the host's byte order: 0x01020304 is added as 04 03 02
// 01. Request blocks are built by repeated calls, so the order of the calls is the layout the
// driver receives.
void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Each byte is widened to 32 bits before the shift; a plain int could overflow when a byte of 0x80
// or more is shifted by 24. The caller must provide four readable bytes.
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The device id after "&dev_" in an interface path, or -1.
int DeviceIdOf(const std::string& path) {
    // The text is matched exactly as written, in lower case. The five characters of the match are
    // skipped and the rest is read as hexadecimal up to the first character that is not a digit,
    // so "&dev_0002&" gives 2.
    const auto at = path.find("&dev_");
    if (at == std::string::npos) return -1;
    return static_cast<int>(std::strtol(path.c_str() + at + 5, nullptr, 16));
}

}  // namespace pci_detail

// The card number is an index into the enumerated interfaces of all generations, not a count
// within one generation. If card 1 has device id 1 and generation 2 is asked for, the result is
// empty and no search for another card follows. Generation 0 accepts any id. An empty string means
// "not found".
std::string FindTavrixPCIDevicePath(int16_t card, int generation) {
    const auto paths = kernel::EnumerateDeviceInterfaces(kTavrixPCIInterfaceClass);
    if (card < 0 || static_cast<size_t>(card) >= paths.size()) return {};
    const std::string& path = paths[static_cast<size_t>(card)];
    if (generation != 0 && pci_detail::DeviceIdOf(path) != generation) return {};
    return path;
}

Cv5TavrixPCI::Cv5TavrixPCI(const char* deviceName, int generation, int16_t node, int16_t card)
    : Cv5Controller(node),
      m_strDeviceName(deviceName),
      m_nGeneration(generation),
      m_sync(deviceName, card),
      m_strLogKey(std::string(deviceName) + "_" + std::to_string(card)),
      m_nCardNumber(card),
      m_device(std::make_unique<tavrixpci::ReopeningDevice>()) {
    // The result is not passed on, so a constructed object may have no open device. Callers find
    // that out from getControllerPresent or getDeviceOpen, and can call doDeviceOpen again.
    doDeviceOpen();
}

Cv5TavrixPCI::~Cv5TavrixPCI() {
    // Events are shut down while the device is still open, and the device is closed last.
    shutdownEvents();
    dropEventSlots();
    doDeviceClose();
}

// Callers get shared ownership, so a handle taken here stays a valid object even if another thread
// closes the device during its request.
std::shared_ptr<kernel::DeviceFile> Cv5TavrixPCI::device() const { return m_device->Get(); }

bool Cv5TavrixPCI::DriverConnected() const {
    const std::shared_ptr<kernel::DeviceFile> current = device();
    return current && current->Connected();
}

std::shared_ptr<kernel::DeviceFile> Cv5TavrixPCI::liveDevice(bool* reopened) { return m_device->Live(reopened); }

// Sends one control code and passes back the driver call's own result; it does not look at the
// status word inside the answer, which is the job of statusRequest. *returned is cleared first, so
// it reads 0 on every early exit.
int16_t Cv5TavrixPCI::request(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                              uint32_t* returned) {
    if (returned) *returned = 0;
    bool reopened;
    const std::shared_ptr<kernel::DeviceFile> handle = liveDevice(&reopened);
    if (!handle) return host::kErrDriverCallFailed;
    // The request is not sent on a handle that has just been reopened. The caller learns of the
    // change and can decide whether to repeat the operation, as state set up through the old
    // handle may be gone.
    if (reopened) return host::kErrDeviceReopened;
    // A null buffer is turned into an empty span, whatever length came with it.
    return tavrixpci::TimedRequest(*handle, code, std::span<const uint8_t>(in, in ? inLength : 0),
                                   std::span<uint8_t>(out, out ? outLength : 0), returned);
}

// Wraps request for drivers that answer with a status word first. Driver call failures come back
// as they are; otherwise the low 16 bits of the status word are the result. Out must have room for
// at least that word, and data the caller asked for starts at out + 4.
int16_t Cv5TavrixPCI::statusRequest(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                                    uint32_t outLength) {
    if (!device()) return host::kErrPortNotOpen;
    uint8_t local[8] = {};
    // Without a caller buffer just the status word is required, although the local buffer offers 8
    // bytes. With one, a success must fill the whole length: an answer of 4 bytes with status 0 to
    // an 8-byte request counts as failed.
    const uint32_t needed = out != nullptr ? outLength : 4;
    if (out == nullptr) {
        out = local;
        outLength = sizeof local;
    }
    uint32_t returned = 0;
    if (const int16_t failed = request(code, in, inLength, out, outLength, &returned)) return failed;
    // An answer too short for its status word, or a success without the words asked for, is a
    // failed call: the buffer's zeros are no answer.
    if (returned < 4) return host::kErrDriverCallFailed;
    const auto status = static_cast<int16_t>(pci_detail::GetLe32(out));
    if (status == 0 && returned < needed) return host::kErrDriverCallFailed;
    return status;
}

std::string Cv5TavrixPCI::getDeviceName() const {
    return olderdriver::PciDeviceName(m_nCardNumber, m_nGeneration);
}

int16_t Cv5TavrixPCI::doDeviceOpen() {
    // Opening twice is harmless: the second call returns 0 and leaves the driver kind, version and
    // log as they are.
    if (device()) return 0;
    std::string path = FindTavrixPCIDevicePath(m_nCardNumber, m_nGeneration);
    // When no interface matches, the older driver's device name is tried before giving up.
    if (path.empty()) path = getDeviceName();
    if (!m_device->Open(path)) return host::kErrDriverNotInstalled;
    // The older driver is assumed until the capability request below succeeds, and version 0 stays
    // if neither query gives one. updateFPGAMemory relies on that 0 to choose the block load.
    m_nDriverKind = kOlderDriver;
    m_nDriverVersion = 0;
    // The older driver's version request writes the version after its status.
    std::vector<uint8_t> version;
    if (olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION, {0}, 8, &version) == 0 && version.size() >= 4)
        m_nDriverVersion = static_cast<int32_t>(pci_detail::GetLe32(version.data()));
    uint8_t in[4] = {};
    uint8_t out[8] = {};
    uint32_t returned = 0;
    // A driver that does not know this code fails the request or gives a non-zero status, and the
    // older kind stands. On success the version taken from the second word replaces the one read
    // above.
    if (request(pci_detail::kGetCapability, in, 4, out, 8, &returned) == 0 && returned >= 8 &&
        pci_detail::GetLe32(out) == 0) {
        m_nDriverKind = kTavrixDriver;
        m_nDriverVersion = static_cast<int32_t>(pci_detail::GetLe32(out + 4));
    }
    m_pICMLog = CICMLogFileStore::Instance().open(m_strLogKey);
    return 0;
}

int16_t Cv5TavrixPCI::doDeviceClose() {
    if (!device()) return 0;
    // Runs before the handle is closed. The log is closed after it and its pointer cleared, so a
    // later open fetches it afresh.
    stopOlderEvents();
    m_device->Close();
    if (m_pICMLog) CICMLogFileStore::Instance().close(m_pICMLog);
    m_pICMLog = nullptr;
    return 0;
}

int16_t Cv5TavrixPCI::getDeviceOpen(BOOL32* open) {
    if (open) *open = device() ? 1 : 0;
    return 0;
}

int16_t Cv5TavrixPCI::getControllerPresent() { return device() ? 0 : pci_detail::kErrUnableToLocate; }

int16_t Cv5TavrixPCI::getCardNumber(int16_t* card) {
    if (card) *card = m_nCardNumber;
    return 0;
}

// Sends one ICM packet and returns the driver's status, with the reply packet stripped of its
// leading status word. The no-reply and broadcast arguments are not used on this link. A failed
// driver call leaves reply unchanged, whereas a non-zero status still hands over the bytes that
// came with it.
int16_t Cv5TavrixPCI::transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t,
                                           int32_t) {
    bool reopened;
    const std::shared_ptr<kernel::DeviceFile> handle = liveDevice(&reopened);
    if (!handle) return host::kErrPortNotOpen;
    if (reopened) return host::kErrDeviceReopened;
    std::array<uint8_t, 1024> out{};
    uint32_t returned = 0;
    // The wait is the keyword's own time-out: a driver that hangs (or a card it waits for)
    // gives the caller a time-out, not a hung call, and its late answer is dropped.
    if (const int16_t failed = tavrixpci::TimedRequest(
            *handle, pci_detail::kIcmTransaction, std::span<const uint8_t>(packet.GetData(), packet.GetCount()),
            std::span<uint8_t>(out), &returned, timeoutMs != 0 ? timeoutMs : kDefaultTransactionTimeoutMs))
        return failed;
    // An answer too short for the driver's status word, or a success too short for the reply
    // packet's header word, is a failed call, not a success.
    if (returned < 4) return host::kErrDriverCallFailed;
    const auto status = static_cast<int16_t>(pci_detail::GetLe32(out.data()));
    if (status == 0 && returned < 8) return host::kErrDriverCallFailed;
    // The count is capped at the buffer size before the four status bytes are taken off, so at
    // most 1020 bytes are copied. The check for returned < 4 above keeps this subtraction from
    // wrapping.
    const uint32_t count = std::min<uint32_t>(returned, 1024) - 4;
    reply.Resize(count);
    if (count) std::memcpy(reply.GetData(), out.data() + 4, count);
    return status;
}

int16_t Cv5TavrixPCI::doControllerReset() {
    if (usesOlderDriver()) return olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_RESET_CONTROLLER, {3});
    std::vector<uint8_t> in;
    pci_detail::PutLe32(in, 3);
    return statusRequest(pci_detail::kResetController, in.data(), 4);
}

int16_t Cv5TavrixPCI::getDPRLong(int16_t location, int32_t* value) {
    // Valid locations are 0 to 4095; anything else is refused without a driver call. getDPRWord
    // and getDPRFloat get this check by reading through here.
    if (location < 0 || location > 4095) return host::kErrDprLocationOutOfRange;
    if (usesOlderDriver()) {
        // The older driver writes the word into the caller's variable: here it follows the status.
        std::vector<uint8_t> word;
        const int16_t rc =
            olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_READ_DPR_WORD, {static_cast<uint32_t>(location), 0}, 8, &word);
        if (rc != 0) return rc;
        if (word.size() < 4) return host::kErrDriverCallFailed;
        if (value) *value = static_cast<int32_t>(pci_detail::GetLe32(word.data()));
        return 0;
    }
    std::vector<uint8_t> in;
    pci_detail::PutLe32(in, static_cast<uint32_t>(location));
    pci_detail::PutLe32(in, 0);
    uint8_t out[8] = {};
    const int16_t rc = statusRequest(pci_detail::kReadDprWord, in.data(), 8, out, 8);
    if (rc == 0 && value) *value = static_cast<int32_t>(pci_detail::GetLe32(out + 4));
    return rc;
}

int16_t Cv5TavrixPCI::getMotionStoppedForGoneHost(int16_t axis, bool* stopped) {
    // The older driver keeps no ledger of who moved the axes.
    if (usesOlderDriver()) return kErrNotOnPlatform;
    std::vector<uint8_t> in;
    pci_detail::PutLe32(in, static_cast<uint32_t>(axis));
    uint8_t out[8] = {};
    const int16_t rc = statusRequest(tavrixpci::IOCTL_TAVRIXPCI_GONE_HOST_STOP, in.data(), 4, out, 8);
    if (rc == 0 && stopped) *stopped = pci_detail::GetLe32(out + 4) != 0;
    return rc;
}

int16_t Cv5TavrixPCI::setDPRLong(int16_t location, int32_t value) {
    // Only the getter checks the range; the driver answers for a location it does not have.
    if (usesOlderDriver())
        return olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_WRITE_DPR_WORD,
                            {static_cast<uint32_t>(static_cast<int32_t>(location)), static_cast<uint32_t>(value)});
    std::vector<uint8_t> in;
    pci_detail::PutLe32(in, static_cast<uint32_t>(static_cast<int32_t>(location)));
    pci_detail::PutLe32(in, static_cast<uint32_t>(value));
    return statusRequest(pci_detail::kWriteDprWord, in.data(), 8);
}

int16_t Cv5TavrixPCI::getDPRWord(int16_t location, int16_t* value) {
    int32_t raw = 0;
    const int16_t rc = getDPRLong(location, &raw);
    // Keeps the low half of the 32-bit location and reads it as signed, so 0x0001FFFF gives -1.
    if (rc == 0 && value) *value = static_cast<int16_t>(raw & 0xFFFF);
    return rc;
}

int16_t Cv5TavrixPCI::setDPRWord(int16_t location, int16_t value) {
    // The value is sign-extended over the whole location, so writing -1 stores 0xFFFFFFFF and
    // overwrites the upper half as well.
    return setDPRLong(location, static_cast<int32_t>(value));
}

int16_t Cv5TavrixPCI::getDPRFloat(int16_t location, float* value) {
    int32_t raw = 0;
    const int16_t rc = getDPRLong(location, &raw);
    // The card holds floats in its DSP's own format, so the raw bits must be converted and cannot
    // simply be copied into a float. setDPRFloat converts the other way.
    if (rc == 0 && value) *value = vm::host::DSPFloatToIEEE(static_cast<uint32_t>(raw));
    return rc;
}

int16_t Cv5TavrixPCI::setDPRFloat(int16_t location, float value) {
    return setDPRLong(location, static_cast<int32_t>(vm::host::IEEEToDSPFloat(value)));
}

int16_t Cv5TavrixPCI::getCommsRead(int16_t address, float* value) {
    // Each comms address takes two locations from 468 on, so address 0 is at 468, address 1 at 470
    // and address 5 at 478.
    return getDPRFloat(static_cast<int16_t>(468 + 2 * address), value);
}

// Writes one value after another and stops at the first failure; values written before it stay on
// the card. A count of 0 or less writes nothing and returns 0, even with a null pointer.
int16_t Cv5TavrixPCI::setCommsWrite(int16_t address, const float* values, int16_t count) {
    if (count > 0 && values == nullptr) return host::kErrArraySizeOrPointer;
    for (int16_t i = 0; i < count; ++i) {
        const int16_t rc = setDPRFloat(static_cast<int16_t>(468 + 2 * (address + i)), values[i]);
        if (rc != 0) return rc;
    }
    return 0;
}

int16_t Cv5TavrixPCI::getVornLineExecuting(int32_t* line) { return getDPRLong(7, line); }

// Uses the older driver's control code with either driver, because both answer it. The request
// names the card itself, followed by the register and an unused-on-input zero word.
int16_t Cv5TavrixPCI::getPLXData(int16_t reg, int32_t* value) {
    if (reg < 0 || reg > 4095) return host::kErrDprLocationOutOfRange;
    std::vector<uint8_t> in;
    pci_detail::PutLe32(in, static_cast<uint32_t>(m_nCardNumber));
    pci_detail::PutLe32(in, static_cast<uint32_t>(reg));
    pci_detail::PutLe32(in, 0);
    uint8_t out[8] = {};
    const int16_t rc = statusRequest(pci_detail::kNtReadPlx, in.data(), 12, out, 8);
    if (rc == 0 && value) *value = static_cast<int32_t>(pci_detail::GetLe32(out + 4));
    return rc;
}

int16_t Cv5TavrixPCI::setPLXData(int16_t reg, int32_t value) {
    std::vector<uint8_t> in;
    pci_detail::PutLe32(in, static_cast<uint32_t>(m_nCardNumber));
    pci_detail::PutLe32(in, static_cast<uint32_t>(static_cast<int32_t>(reg)));
    pci_detail::PutLe32(in, static_cast<uint32_t>(value));
    return statusRequest(pci_detail::kNtWritePlx, in.data(), 12);
}

int16_t Cv5TavrixPCI::getSerialChar(int16_t* character) {
    if (usesOlderDriver()) {
        std::vector<uint8_t> got;
        const int16_t rc = olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_READ_CHAR, {0}, 8, &got);
        if (rc != 0) return rc;
        if (got.empty()) return host::kErrDriverCallFailed;
        // The byte is stored without sign, so 0xFF is returned as 255 and not as -1. The other
        // branch does the same with out[4], the first byte after the status word.
        if (character) *character = got[0];
        return 0;
    }
    std::vector<uint8_t> in;
    pci_detail::PutLe32(in, 0);
    uint8_t out[8] = {};
    const int16_t rc = statusRequest(pci_detail::kReadChar, in.data(), 4, out, 8);
    if (rc == 0 && character) *character = out[4];
    return rc;
}

int16_t Cv5TavrixPCI::setSerialChar(int16_t character) {
    if (usesOlderDriver()) return olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_WRITE_CHAR, {static_cast<uint8_t>(character)});
    std::vector<uint8_t> in;
    // Goes through uint16_t first so that a negative character is not sign-extended: -1 is sent as
    // 0x0000FFFF. The older driver's path above sends the low byte alone.
    pci_detail::PutLe32(in, static_cast<uint32_t>(static_cast<uint16_t>(character)));
    return statusRequest(pci_detail::kWriteChar, in.data(), 4);
}

int16_t Cv5TavrixPCI::getUSBDriverVersion(std::string& version) {
    if (!device()) return host::kErrPortNotOpen;
    if (usesOlderDriver())
        version = "Version 1";
    else if (m_nDriverVersion <= 2)
        version = "Version 2 (unsupported)";
    else
        version = "Version 3";
    return 0;
}

// Fetches the two event words separately. A null pointer skips its read, and a failed read leaves
// that word as the caller set it, with no error reported.
void Cv5TavrixPCI::getEventData(int32_t* word0, int32_t* word1) {
    int32_t value = 0;
    if (word0 && getDPRLong(1017, &value) == 0) *word0 = value;
    if (word1 && getDPRLong(1018, &value) == 0) *word1 = value;
}

// Reads an application image and sends it in the form the connected driver takes, with mode passed
// through as given. The file is read and parsed completely before the driver is called, so a bad
// file does not touch the card.
int16_t Cv5TavrixPCI::loadApplication(const char* file, int32_t mode) {
    using namespace pci_detail;
    if (!device()) return host::kErrPortNotOpen;
    std::ifstream in(file ? file : "", std::ios::binary);
    if (!file || !in) return kErrFileBad;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    host::ApplicationImage application;
    const int16_t rc = host::ReadApplicationImage(bytes, &application);
    if (rc != 0) return rc;
    if (usesOlderDriver()) {
        olderdriver::SectionImage olderImage;  // the older driver's form of the same image
        olderImage.entryPoint = application.entryPoint;
        olderImage.loadMode = mode;
        for (host::ApplicationSection& section : application.sections) {
            olderImage.addresses.push_back(section.address);
            // The words are moved out to avoid a copy, which leaves the sections empty. That is
            // allowed because this branch returns without using them again.
            olderImage.blocks.push_back(std::move(section.words));
        }
        std::vector<uint8_t> encoded;
        olderdriver::EncodeSections(olderImage, encoded);
        return olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_LOAD_APPLICATION, encoded);
    }
    // The driver's load image: entry point, mode, section count, then each section's address, word
    // count and words.
    std::vector<uint8_t> image;
    PutLe32(image, application.entryPoint);
    PutLe32(image, static_cast<uint32_t>(mode));
    PutLe32(image, static_cast<uint32_t>(application.sections.size()));
    for (const host::ApplicationSection& section : application.sections) {
        PutLe32(image, section.address);
        PutLe32(image, static_cast<uint32_t>(section.words.size()));
        for (uint32_t word : section.words) PutLe32(image, word);
    }
    return statusRequest(kLoadApplication, image.data(), static_cast<uint32_t>(image.size()));
}

// Loads the same file twice, first with mode 1 and then with mode 0. A self-test failure from the
// first pass does not stop the second, whose result is the one returned; any other error ends the
// update at once.
int16_t Cv5TavrixPCI::updateBootloaderMemory(const char* file, int32_t, int16_t, ProgressCallback, void*) {
    const int16_t first = loadApplication(file, 1);
    if (first != 0 && first != host::kErrSelfTestFailed) return first;
    return loadApplication(file, 0);
}

// Checks the file, resets the card, loads the image with mode 2 and then polls location 1019 for
// the outcome. A packed file goes through a temporary file, which is removed again whether the
// load succeeds or fails.
int16_t Cv5TavrixPCI::updateAndProgramFirmware(const char* file, int32_t, int16_t, ProgressCallback, void*) {
    // A file the load would refuse is refused before the card is reset: the card keeps running
    // the firmware it has.
    host::ApplicationImage checked;
    int16_t rc = host::ReadFirmwareApplication(file ? file : "", &checked);
    if (rc != 0) return rc;
    rc = doControllerReset();
    if (rc != 0) return rc;
    host::CFirmwareFile firmware(file ? file : "");
    uint16_t values[12] = {};
    int count = 0;
    rc = firmware.ReadIfPacked(values, 12, count);
    if (rc != 0) return rc;
    std::string load = file ? file : "";
    std::string temp;
    if (firmware.Magic() == 0xA502) {
        // An exclusively created file in the temporary folder takes the unpacked image.
        auto created = sys::CreateTempFile("tmp", ".tmp");
        if (created) temp = created->path.string();
        if (temp.empty()) return host::kErrCreatingTempFile;
        rc = firmware.WriteImage(temp);
        if (rc != 0) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return rc;
        }
        load = temp;
    }
    rc = loadApplication(load.c_str(), 2);
    // The poll has three ways out. The value 99 means the firmware was refused; any other value
    // except 0 and 1 means it was taken, and 1 is then written to location 0. If neither comes
    // within about a second, the result is a time-out. A failed read is not an error here but is
    // tried again after 5 ms.
    if (rc == 0) {
        const int64_t start = millisecondsNow();
        for (;;) {
            int16_t ack = 0;
            const int16_t read = getDPRWord(1019, &ack);
            if (read == 0 && ack == 99) {
                rc = host::kErrInvalidFirmware;
                break;
            }
            if (read == 0 && ack != 0 && ack != 1) {
                rc = setDPRLong(0, 1);
                break;
            }
            if (millisecondsNow() - start > 1000) {
                rc = host::kErrTimeout;
                break;
            }
            sys::SleepMs(5);
        }
    }
    if (!temp.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    }
    return rc;
}

namespace pci_detail {

// Returns 0 to 15, or -1 for any other character. HexByteAt depends on the negative value to
// reject bad text.
int HexNibble(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte at text position `at` (two hexadecimal digits); -1 when they are not digits.
int HexByteAt(const uint8_t* text, int length, int at) {
    // Both digits must lie inside the text. Malformed records therefore end in -1 and not in a
    // read past the end.
    if (at + 1 >= length) return -1;
    const int high = HexNibble(text[at]);
    const int low = HexNibble(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace pci_detail

// Polls a location every 5 ms until it reads 0, for about half a second. If status is given,
// location 0 is watched as well, and a non-zero value there ends the wait with return code 0 and
// the value in *status. Callers must therefore set *status to 0 beforehand and test it even after
// a return of 0.
int16_t Cv5TavrixPCI2::waitLocationClear(int16_t location, int32_t* status) {
    const uint64_t start = sys::NowMs();
    for (;;) {
        int32_t value = 0;
        int16_t rc = getDPRLong(location, &value);
        if (rc != 0) return rc;
        if (status != nullptr) {
            int32_t result = 0;
            rc = getDPRLong(0, &result);
            if (rc != 0) return rc;
            if (result != 0) {
                *status = result;
                return 0;
            }
        }
        if (value == 0) return 0;
        if (sys::NowMs() - start > 500) return host::kErrTimeout;
        sys::SleepMs(5);
    }
}

// Reads all records into memory before the reset, so an unreadable file leaves the card running.
// It then writes 17 to location 4094 and uses the answer in location 0 to choose between loading
// the image as words and sending the records as text.
int16_t Cv5TavrixPCI2::updateFPGAMemory(const char* file, int32_t, int16_t, ProgressCallback, void*) {
    using namespace pci_detail;
    if (!device()) return host::kErrPortNotOpen;
    host::CFirmwareFile firmware(file ? file : "");
    uint16_t values[12] = {};
    int count = 0;
    int16_t rc = firmware.ReadFirst(values, 12, count);
    // Neither HEX text nor a packed image: the file is taken as bare binary records, and one that
    // does not read as records to its end record keeps the answer "Incorrect file type specified".
    const bool bare = rc == host::kErrIncorrectFileType;
    if (bare) rc = firmware.ReadBareRecords();
    if (rc != 0) return rc;
    int records = 0;
    rc = firmware.CountRecords(records);
    if (rc != 0) return bare ? host::kErrIncorrectFileType : rc;

    // Every record in its text form, up to and including the end record.
    std::vector<std::vector<uint8_t>> lines;
    for (;;) {
        uint8_t record[host::kFirmwareRecordBufferBytes] = {};
        int length = 0;
        rc = firmware.IsBinary() ? firmware.ReadBinaryRecord(record, length) : firmware.ReadTextRecord(record, length);
        if (rc != 0) return rc;
        const bool end = firmware.IsEndRecord(record);
        if (firmware.IsBinary()) host::CFirmwareFile::RecordToText(record, length);
        lines.emplace_back(record, record + length);
        if (end) break;
    }

    rc = doControllerReset();
    if (rc != 0) return rc;
    if ((rc = setDPRLong(0, 0)) != 0 || (rc = setDPRLong(4094, 17)) != 0) return rc;
    rc = waitLocationClear(4094, nullptr);
    // A time-out is let through, because the answer in location 0 decides what happens next. Other
    // errors end the load.
    if (rc != 0 && rc != host::kErrTimeout) return rc;
    int32_t probe = 0;
    rc = getDPRLong(0, &probe);
    if (rc != 0) return rc;

    if (probe != host::kErrUnrecognisedCommand) {
        // The image as words, one image byte per word. A record whose checksum is wrong or that is
        // longer than 32 bytes loads nothing.
        std::vector<uint8_t> words;
        for (const auto& line : lines) {
            const int length = static_cast<int>(line.size());
            const uint8_t* text = line.data();
            const int n = HexByteAt(text, length, 1);
            // A record is one start character and two digits for each of n + 5 bytes: the count,
            // two address bytes, the type, n data bytes and the checksum. That makes 1 + 2 * (n +
            // 5) = 2n + 11 characters, or 15 for two data bytes.
            if (n < 0 || length < 2 * n + 11) return kErrNotExpectedFormat;
            if (n > 32) return kErrNotExpectedFormat;
            int sum = 0;
            for (int k = 0; k < n + 5; ++k) {
                const int byte = HexByteAt(text, length, 1 + 2 * k);
                if (byte < 0) return kErrNotExpectedFormat;
                sum += byte;
            }
            // All bytes including the checksum must add up to a multiple of 256. For
            // :02000000ABCD86 the sum is 0x02 + 0xAB + 0xCD + 0x86 = 0x200, whose low byte is 0,
            // so the record is accepted.
            if ((sum & 0xFF) != 0) return host::kErrChecksumFailure;
            const int type = HexByteAt(text, length, 7);
            // Type 1 ends the image, type 0 carries data and other types are skipped. The address
            // field is not used, so data bytes are placed in the order of the file.
            if (type == 1) break;
            if (type != 0) continue;
            for (int k = 0; k < n; ++k) PutLe32(words, static_cast<uint32_t>(HexByteAt(text, length, 9 + 2 * k)));
        }
        if (m_nDriverVersion == 0) {
            // A driver that cannot take the image in one request: the firmware's block load.
            std::vector<uint32_t> values(words.size() / 4);
            for (size_t k = 0; k < values.size(); ++k) values[k] = GetLe32(words.data() + 4 * k);
            return loadFPGAWordsThroughDPR(values);
        }
        if (usesOlderDriver()) {
            std::vector<uint8_t> in;
            // The older driver needs the number of words ahead of the data. The vector holds
            // bytes, hence the division by 4.
            PutLe32(in, static_cast<uint32_t>(words.size() / 4));
            in.insert(in.end(), words.begin(), words.end());
            return olderRequest(olderdriver::IOCTL_TAVRIXPCI_NT_LOAD_FPGA, in);
        }
        return statusRequest(kLoadFpga, words.data(), static_cast<uint32_t>(words.size()));
    }

    // Firmware that takes the records as text, one character per location.
    if ((rc = setDPRLong(1, 0)) != 0 || (rc = setDPRLong(0, 0)) != 0 || (rc = setDPRLong(4094, 16)) != 0) return rc;
    for (const auto& line : lines) {
        int32_t status = 0;
        rc = waitLocationClear(1, &status);
        if (rc != 0) return rc;
        if (status != 0) return static_cast<int16_t>(status);
        // The characters go to locations 2 onward, and 1 is written to location 1 after the last
        // of them. That order matters: location 1 hands the record over, so setting it earlier
        // would offer a record that is only partly written. The next record waits until location 1
        // reads 0 again.
        for (size_t k = 0; k < line.size(); ++k) {
            rc = setDPRLong(static_cast<int16_t>(2 + k), line[k]);
            if (rc != 0) return rc;
        }
        rc = setDPRLong(1, 1);
        if (rc != 0) return rc;
    }
    int32_t status = 0;
    // Waits for the last record to be taken. An early non-zero answer also ends this wait, and
    // location 0 is then read again for the final result, so the status variable is not needed.
    rc = waitLocationClear(1, &status);
    if (rc != 0) return rc;
    int32_t result = 0;
    rc = getDPRLong(0, &result);
    return rc != 0 ? rc : static_cast<int16_t>(result);
}

int16_t Cv5TavrixPCI::setSerialString(const char*, int32_t, int32_t) { return kErrNotOnPlatform; }
int16_t Cv5TavrixPCI::spareSerialOperation(int32_t, int32_t, int32_t, int32_t, int32_t) { return kErrNotOnPlatform; }

namespace pci_detail {
constexpr int16_t kBridgeEEPROMRegister = 20;
// Bits of the register through which the EEPROM is driven by hand. Clock, select and data out are
// written, data in is read, and the other bits must be preserved.
constexpr int32_t kEEClock = 1 << 24;
constexpr int32_t kEESelect = 1 << 25;
constexpr int32_t kEEDataOut = 1 << 26;
constexpr int32_t kEEDataIn = 1 << 27;
constexpr int32_t kBridgeReload = 1 << 29;
constexpr int kBridgeImageBytes = 136;
}  // namespace pci_detail

// Sends one bit: the data line is set first, then the clock goes high and low again, each as a
// register write of its own so that the data is stable before the clock rises. reg carries the
// current line state to the next call, which is why it is a reference.
int16_t Cv5TavrixPCI::clockEEPROMBit(int32_t& reg, int bit) {
    using namespace pci_detail;
    reg = bit ? (reg | kEEDataOut) : (reg & ~kEEDataOut);
    int16_t rc = setPLXData(kBridgeEEPROMRegister, reg);
    if (rc == 0) rc = setPLXData(kBridgeEEPROMRegister, reg |= kEEClock);
    if (rc == 0) rc = setPLXData(kBridgeEEPROMRegister, reg &= ~kEEClock);
    return rc;
}

// Clocks out a start bit, two opcode bits, the address and, if asked, 16 data bits, each highest
// bit first. Opcode 2 therefore goes out as 1, 1, 0 ahead of the address. After a failed step the
// remaining steps are skipped, but the register is still restored.
int16_t Cv5TavrixPCI::doEEPROMCommand(bool withData, int opcode, int address, uint16_t data, bool keepSelected,
                                      int32_t* first) {
    using namespace pci_detail;
    int32_t original = 0;
    int16_t rc = getPLXData(kBridgeEEPROMRegister, &original);
    if (rc != 0) return rc;
    if (first) *first = original;
    int32_t reg = original | kEESelect;
    rc = setPLXData(kBridgeEEPROMRegister, reg);
    if (rc == 0) rc = clockEEPROMBit(reg, 1);
    if (rc == 0) rc = clockEEPROMBit(reg, (opcode >> 1) & 1);
    if (rc == 0) rc = clockEEPROMBit(reg, opcode & 1);
    for (int b = eepromAddressBits() - 1; rc == 0 && b >= 0; --b) rc = clockEEPROMBit(reg, (address >> b) & 1);
    for (int b = 15; withData && rc == 0 && b >= 0; --b) rc = clockEEPROMBit(reg, (data >> b) & 1);
    // A successful command with keepSelected returns with the chip still selected, because
    // deselecting it would end the read. The caller must then put back the value given in *first,
    // as getEEPROMData does.
    if (rc == 0 && keepSelected) return 0;
    if (rc == 0) rc = setPLXData(kBridgeEEPROMRegister, reg & ~kEESelect);
    // The register goes back to its first value on every path, failed or not.
    const int16_t restore = setPLXData(kBridgeEEPROMRegister, original);
    return rc != 0 ? rc : restore;
}

// Writing needs three commands: enable, write and disable. Opcode 0 with an address of all ones
// enables writing, and with address 0 it disables it; with 8 address bits, all ones is 255.
int16_t Cv5TavrixPCI::setEEPROMData(int16_t address, int16_t value) {
    const int ones = (1 << eepromAddressBits()) - 1;
    int16_t rc = doEEPROMCommand(false, 0, ones, 0, false, nullptr);
    if (rc == 0) rc = doEEPROMCommand(true, 1, address, static_cast<uint16_t>(value), false, nullptr);
    // Gives the EEPROM time to finish its internal write before the next command. The disable is
    // sent even after a failed write, so that writing is not left enabled, and its own result does
    // not replace rc.
    sys::SleepMs(15);
    const int16_t disable = doEEPROMCommand(false, 0, 0, 0, false, nullptr);
    (void)disable;
    return rc;
}

int16_t Cv5TavrixPCI::getEEPROMData(int16_t address, int16_t* value) {
    using namespace pci_detail;
    int32_t first = 0;
    int16_t rc = doEEPROMCommand(false, 2, address, 0, true, &first);
    if (rc != 0) return rc;
    int32_t reg = first | kEESelect;
    // From here on the chip is selected, so each error path has to restore the register. This
    // helper does so and keeps the original error code.
    auto fail = [&](int16_t code) {
        setPLXData(kBridgeEEPROMRegister, first);
        return code;
    };
    const uint32_t start = sys::TickCount();
    for (;;) {
        int32_t now = 0;
        rc = getPLXData(kBridgeEEPROMRegister, &now);
        if (rc != 0) return fail(rc);
        // A low data line shows that the EEPROM is ready to send. The wait is limited to about one
        // second.
        if ((now & kEEDataIn) == 0) break;
        if (sys::TickElapsed(start, sys::TickCount()) > 1000) return fail(host::kErrTimeout);
        sys::SleepMs(1);
    }
    uint16_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        if ((rc = setPLXData(kBridgeEEPROMRegister, reg |= kEEClock)) != 0) return fail(rc);
        if ((rc = setPLXData(kBridgeEEPROMRegister, reg &= ~kEEClock)) != 0) return fail(rc);
        int32_t now = 0;
        if ((rc = getPLXData(kBridgeEEPROMRegister, &now)) != 0) return fail(rc);
        // The bit is sampled after the clock pulse and shifted in from the right, so the first one
        // received ends up as bit 15.
        bits = static_cast<uint16_t>((bits << 1) | ((now & kEEDataIn) ? 1 : 0));
    }
    if ((rc = setPLXData(kBridgeEEPROMRegister, reg & ~kEESelect)) != 0) return fail(rc);
    rc = setPLXData(kBridgeEEPROMRegister, first);
    if (rc != 0) return rc;
    if (value) *value = static_cast<int16_t>(bits);
    return 0;
}

// Asks for generation 1, so the interface found for this card must carry device id 1.
Cv5TavrixPCI1::Cv5TavrixPCI1(int16_t node, int16_t card) : Cv5TavrixPCI("TVXPCI1", 1, node, card) {}

int16_t Cv5TavrixPCI1::getControllerType(int16_t* type) {
    if (type) *type = 9;
    return 0;
}

Cv5TavrixPCI2::Cv5TavrixPCI2(int16_t node, int16_t card) : Cv5TavrixPCI("TVXPCI2", 2, node, card) {}

int16_t Cv5TavrixPCI2::updatePLXEEPROM(const VARIANT& file) {
    // The file name has to arrive as a plain BSTR; other VARIANT types are refused without a
    // conversion.
    if (file.vt != VT_BSTR) return host::kErrArraySizeOrPointer;
    const std::string path(com::BstrView(file.bstrVal));
    return updatePLXEEPROMFile(path.c_str());
}

int16_t Cv5TavrixPCI2::updatePLXEEPROMFile(const char* file) {
    using namespace pci_detail;
    std::ifstream in(file ? file : "", std::ios::binary);
    if (!file || !in) return host::kErrFileReadWrite;
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The image is checked whole before the EEPROM is touched: a wrong one writes nothing.
    if (image.size() != static_cast<size_t>(kBridgeImageBytes)) return host::kErrFileReadWrite;
    int32_t first = 0;
    int16_t rc = getPLXData(kBridgeEEPROMRegister, &first);
    if (rc != 0) return rc;
    // Reads all 68 words and discards them, so an EEPROM that cannot be read stops the update
    // before the first write.
    for (int16_t i = 0; i < kBridgeImageBytes / 2; ++i) {
        int16_t old = 0;
        rc = getEEPROMData(i, &old);
        if (rc != 0) return rc;
    }
    for (int16_t i = 0; i < kBridgeImageBytes / 2; ++i) {
        // Combines two file bytes, low byte first: 0x34 followed by 0x12 gives 0x1234.
        const int16_t word = static_cast<int16_t>(image[2 * i] | (image[2 * i + 1] << 8));
        rc = setEEPROMData(i, word);
        if (rc != 0) {
            // The register is put back, but words written before the failure stay in the EEPROM,
            // which then holds a mixture of old and new contents.
            setPLXData(kBridgeEEPROMRegister, first);
            return rc;
        }
    }
    // The register's first value, without the reload bit: the bridge reads the new contents at
    // its next power-up.
    return setPLXData(kBridgeEEPROMRegister, first & ~kBridgeReload);
}

int16_t Cv5TavrixPCI2::getControllerType(int16_t* type) {
    if (type) *type = 29;
    return 0;
}

}  // namespace vm::vxl
