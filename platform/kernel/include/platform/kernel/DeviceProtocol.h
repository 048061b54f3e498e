#pragma once
// How host programs reach a driver that runs in a process of its own: the driver's service
// registered under its device interface class in the registry store, the socket it listens on
// in the runtime folder, and the frames of a handle's connection.
//
// Registry (HKEY_LOCAL_MACHINE):
//   System\CurrentControlSet\Control\DeviceClasses\{class}   "Service" = the service name
//   System\CurrentControlSet\Services\<service>             "ImagePath" = the driver program's command
// Socket: <runtime folder>/kernel/<service>.sock
//
// Frames (little-endian, field by field), one connection per open handle:
//   open   client: u8 1, u8 writable, text path          driver: u8 1, i32 status
//   list   client: u8 2, text interface class            driver: u8 2, u32 count, count x text path
//   io     client: u8 3, u64 id, u32 code, u32 output length, bytes input
//          driver (at completion): u8 3, u64 id, i32 status, u32 information, bytes output
//   cancel client: u8 4 (every pending request of the handle)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vm::kernel {

inline constexpr uint8_t kFrameOpen = 1;
inline constexpr uint8_t kFrameList = 2;
inline constexpr uint8_t kFrameIo = 3;
inline constexpr uint8_t kFrameCancel = 4;

// The socket of a driver service; empty when the runtime folder cannot be used.
std::filesystem::path DriverSocketPath(const std::string& service, std::string* error = nullptr);
// The name of the lock that makes racing openers start one driver process.
std::string DriverStartLockName(const std::string& service);
// The service registered for an interface class ("{...}", any letter case).
std::optional<std::string> ServiceForInterfaceClass(const std::string& interfaceClass);
// The command that starts the service's driver program.
std::optional<std::string> DriverCommand(const std::string& service);
// Writes both registry entries; false when the store cannot be written.
bool RegisterDriverService(const std::string& service, const std::string& interfaceClass,
                           const std::string& command);
void UnregisterDriverService(const std::string& service, const std::string& interfaceClass);
// The interface class at the end of an interface path ("...#{class}"), empty when none.
std::string InterfaceClassOfPath(const std::string& path);

}  // namespace vm::kernel
