#pragma once
// A run of veld-nc on the card and a second client of the card beside it, for the tests and the
// benchmark of runs that end on a fault: veld-nc running a program in a process of its own, with
// what it prints gathered; the positions of the axes as a handle of the second client's own on the
// card driver reads them.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pcidriver/ControlCodes.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/sys/Process.h"

namespace veld::cardrun {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPosKeyword = 373;

// The position of an axis as the controller answers it over a handle of its own (nullopt when it
// does not answer); or another float of the axis's, by its keyword.
inline std::optional<double> ReadPos(vm::kernel::DeviceFile& card, int axis, int keyword = kPosKeyword) {
  uint8_t input[8] = {};
  const uint32_t words[2] = {static_cast<uint32_t>(keyword), static_cast<uint32_t>(axis)};
  for (int w = 0; w < 2; ++w)
    for (int b = 0; b < 4; ++b) input[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  uint8_t output[64] = {};
  uint32_t returned = 0;
  vm::kernel::NTSTATUS status = 0;
  if (!card.IoControl(tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION, input, output, &returned, &status, 2000) ||
      returned < 12)
    return std::nullopt;
  auto word = [&](int index) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b) value |= static_cast<uint32_t>(output[index * 4 + b]) << (8 * b);
    return value;
  };
  if (word(0) != 0) return std::nullopt;
  // Words: the host status, the reply's status header, the value (a float).
  const uint32_t bits = word(2);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The positions of the three axes, or nullopt when one is not answered.
inline std::optional<std::array<double, 3>> ReadPositions(vm::kernel::DeviceFile& card) {
  std::array<double, 3> at{};
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<double> pos = ReadPos(card, axis);
    if (!pos) return std::nullopt;
    at[static_cast<size_t>(axis)] = *pos;
  }
  return at;
}

// veld-nc running the program, with what it prints gathered on a thread.
class VeldNc {
 public:
  VeldNc(const fs::path& program, const fs::path& machine, const fs::path& ncProgram, bool throughServer) {
    std::vector<std::string> args = {"run", "--home"};
    if (throughServer) args.push_back("--through-server");
    args.push_back(machine.string());
    args.push_back(ncProgram.string());
    process_ = vm::sys::Process::StartConnected(program, args, &channel_, &error_);
    if (!process_) return;
    ::shutdown(channel_.Get(), SHUT_WR);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(channel_.Get(), buffer, sizeof buffer)) > 0;) {
        std::lock_guard hold(lock_);
        output_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~VeldNc() {
    if (process_ && !process_->TryWait()) process_->Kill();
    if (process_) process_->Wait();
    if (reader_.joinable()) reader_.join();
  }
  bool Started() const { return process_.has_value(); }
  const std::string& StartError() const { return error_; }
  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  // Waits up to the limit for the end; its exit code (nullopt when it did not end).
  std::optional<int> WaitEnd(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (process_) {
      if (const std::optional<int> code = process_->TryWait()) {
        if (reader_.joinable()) reader_.join();
        return code;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  std::string Output() {
    std::lock_guard hold(lock_);
    return output_;
  }

 private:
  std::optional<vm::sys::Process> process_;
  vm::sys::UniqueFd channel_;
  std::thread reader_;
  std::mutex lock_;
  std::string output_;
  std::string error_;
};

// A handle of the second client on the card, once the run has the driver serving it (nullptr when
// none came within the limit).
inline std::unique_ptr<vm::kernel::DeviceFile> OpenCard(const std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const std::vector<std::string> paths = vm::kernel::EnumerateDeviceInterfaces(tavrixpci::kInterfaceClass);
    if (!paths.empty()) {
      if (auto card = vm::kernel::DeviceFile::Open(paths.front(), true)) return card;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

}  // namespace veld::cardrun
