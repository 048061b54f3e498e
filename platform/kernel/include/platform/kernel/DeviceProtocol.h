#pragma once
// How host programs reach a driver that runs in a process of its own: the driver's service
// registered under its device interface class in the registry store, the socket it listens on
// in the runtime folder, and the frames of a handle's connection.
//
// Registry (HKEY_LOCAL_MACHINE):
//   System\CurrentControlSet\Control\DeviceClasses\{class}   "Service" = the service name
//   System\CurrentControlSet\Control\SymbolicNames         <upper-case name> = the service name
//   System\CurrentControlSet\Services\<service>             "ImagePath" = the driver program's command
// Socket: <runtime folder>/kernel/<service>.sock
//
// Frames (little-endian, field by field), one connection per open handle:
//   open   client: u8 1, u8 writable, text path          driver: u8 1, i32 status
//          (the path is an interface path, or one followed by "\\name": a name inside the device)
//   list   client: u8 2, text interface class            driver: u8 2, u32 count, count x text path
//   io     client: u8 3, u64 id, u32 code, u32 output length, bytes input
//          driver (at completion): u8 3, u64 id, i32 status, u32 information, bytes output
//   cancel client: u8 4 (every pending request of the handle)
//   details client: u8 5, text interface class           driver: u8 5, u32 count, count x
//          (text path, text friendly name, u32 n, n x text hardware id)
//   read   client: u8 6, u64 id, u32 length              driver: answered as io
//   write  client: u8 7, u64 id, bytes data              driver: answered as io (information = bytes taken)
//   removed driver: u8 8 (the handle's device was removed; sent once, the connection stays)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vm::kernel {

inline constexpr uint8_t kFrameOpen = 1;
inline constexpr uint8_t kFrameList = 2;
inline constexpr uint8_t kFrameIo = 3;
inline constexpr uint8_t kFrameCancel = 4;
inline constexpr uint8_t kFrameDetails = 5;
inline constexpr uint8_t kFrameRead = 6;
inline constexpr uint8_t kFrameWrite = 7;
inline constexpr uint8_t kFrameRemoved = 8;

// The socket of a driver service; empty when the runtime folder cannot be used.
std::filesystem::path DriverSocketPath(const std::string& service, std::string* error = nullptr);
// The name of the lock that makes racing openers start one driver process.
std::string DriverStartLockName(const std::string& service);
// The service registered for an interface class ("{...}", any letter case).
std::optional<std::string> ServiceForInterfaceClass(const std::string& interfaceClass);
// The command that starts the service's driver program.
std::optional<std::string> DriverCommand(const std::string& service);
// Writes both registry entries, or takes them out, as one change of the store: an opener sees the
// class with its service's command or neither. False when the store cannot be written; it is then
// as it was.
bool RegisterDriverService(const std::string& service, const std::string& interfaceClass,
                           const std::string& command);
bool UnregisterDriverService(const std::string& service, const std::string& interfaceClass);
// Symbolic device names ("\\.\TavrixPCI0"), as drivers of the older kind publish them, each
// registered with the service that serves it (one value a name, any letter case, under
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\SymbolicNames). The enumeration by
// interface class does not list them.
bool RegisterSymbolicName(const std::string& name, const std::string& service);
void UnregisterSymbolicName(const std::string& name);
std::optional<std::string> ServiceForSymbolicName(const std::string& name);
// The interface class of an interface path ("...#{class}", or "...#{class}\\name"), empty when none.
std::string InterfaceClassOfPath(const std::string& path);

}  // namespace vm::kernel
