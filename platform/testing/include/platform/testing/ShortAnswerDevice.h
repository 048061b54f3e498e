#pragma once
// A driver served from the test's own process whose one device answers every control request with
// success and a fixed number of zero bytes, however much the caller asked for: a driver
// whose answer is shorter than what the caller reads from it. The device's interface path names
// the bus path given (a card's "&dev_N" among it), in the interface class given. Needs
// platform_kernel.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/kernel/Device.h"
#include "platform/kernel/DeviceHost.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/kernel/Request.h"

namespace vm::testing {

class ShortAnswerDevice {
 public:
  ShortAnswerDevice(std::string service, std::string interfaceClass, std::string busPath)
      : service_(std::move(service)), interfaceClass_(std::move(interfaceClass)) {
    description_.busPath = std::move(busPath);
    description_.friendlyName = "short answers";
    vm::kernel::DriverConfig config;
    config.deviceAdd = [this](vm::kernel::Driver&, vm::kernel::DeviceInit& init) { return Add(init); };
    driver_ = std::make_unique<vm::kernel::Driver>(config);
  }
  ~ShortAnswerDevice() {
    if (host_) host_->Stop();
    if (runner_.joinable()) runner_.join();
    host_.reset();
    if (driver_) driver_->Unload();
    if (registered_) vm::kernel::UnregisterDriverService(service_, interfaceClass_);
  }
  ShortAnswerDevice(const ShortAnswerDevice&) = delete;
  ShortAnswerDevice& operator=(const ShortAnswerDevice&) = delete;

  // Registers the service (with a program that does not exist: this process serves it) and
  // serves it; false with the reason when another process serves it already.
  bool Serve(std::string* error) {
    if (driver_->AddDevice(description_) != vm::kernel::STATUS_SUCCESS) {
      *error = "the device was not added";
      return false;
    }
    registered_ = vm::kernel::RegisterDriverService(service_, interfaceClass_, "\"/nonexistent/short-answers\"");
    if (!registered_) {
      *error = "the service was not registered";
      return false;
    }
    host_ = std::make_unique<vm::kernel::DeviceHost>(*driver_, service_, 60000);
    if (!host_->Listen(error)) return false;
    runner_ = std::thread([this] { host_->Run(); });
    return true;
  }

  // The number of bytes of every following answer.
  void SetAnswerBytes(size_t bytes) { answerBytes_ = bytes; }

 private:
  vm::kernel::NTSTATUS Add(vm::kernel::DeviceInit& init) {
    vm::kernel::Device* device = nullptr;
    vm::kernel::NTSTATUS status = vm::kernel::Device::Create(init, {}, &device);
    if (!vm::kernel::NT_SUCCESS(status)) return status;
    vm::kernel::QueueConfig queue;
    queue.ioDeviceControl = [this](vm::kernel::Queue&, const vm::kernel::RequestPtr& request, size_t outputLength,
                                   size_t, uint32_t) {
      const size_t bytes = std::min<size_t>(answerBytes_, outputLength);
      std::span<uint8_t> out;
      if (bytes > 0 && vm::kernel::NT_SUCCESS(request->RetrieveOutputBuffer(bytes, &out)))
        std::fill(out.begin(), out.begin() + bytes, uint8_t{0});
      request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, bytes);
    };
    status = device->CreateDefaultQueue(std::move(queue), nullptr);
    if (!vm::kernel::NT_SUCCESS(status)) return status;
    return device->CreateDeviceInterface(interfaceClass_);
  }

  std::string service_;
  std::string interfaceClass_;
  vm::kernel::DeviceDescription description_;
  std::unique_ptr<vm::kernel::Driver> driver_;
  std::unique_ptr<vm::kernel::DeviceHost> host_;
  std::thread runner_;
  std::atomic<size_t> answerBytes_{0};
  bool registered_ = false;
};

}  // namespace vm::testing
