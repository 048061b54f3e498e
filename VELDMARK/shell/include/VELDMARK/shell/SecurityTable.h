#pragma once
// The user-rights table: which guarded operator commands are allowed, kept in "Security.dat".
// While the table is off (administrator mode) every command is allowed.
//
// The file is a convenience lock for the operator's screen, not a security boundary: it is stored
// in the clear, and anyone who may write the machine's data folder may change it.
#include <cstdint>
#include <string>
#include <vector>

class SecurityTable {
 public:
  SecurityTable() = default;

  void Free();
  // n slots for the commands, all denied; false for an empty list or more than 255 commands.
  bool Build(const std::uint16_t* commands, int n);
  std::uint16_t IdAt(int slot) const;
  int FindSlot(std::uint16_t command) const;
  bool IsAllowed(std::uint16_t command) const;
  void SetAllowed(std::uint16_t command, bool allowed);
  void SetAll(bool allowed);
  bool CopyFrom(const SecurityTable& other);
  // The file's table replaces this one only when the whole file is valid; dirty is cleared.
  bool Load(const std::string& path);
  // Writes only when changed; "Error Saving Security Information" when the file cannot be written.
  bool Save(const std::string& path);

  // The off flag: 1 = everything allowed (administrator mode).
  std::uint32_t off = 1;
  int SlotCount() const { return static_cast<int>(slots_.size()); }
  bool Dirty() const { return dirty_ != 0; }

 private:
  std::vector<std::uint16_t> slots_;
  std::vector<std::uint8_t> flags_;
  std::uint32_t modulus_ = 0;
  std::uint32_t dirty_ = 0;
};

inline constexpr const char* kSecurityFileName = "Security.dat";
// "Security.dat" is written with this mode (user read/write, group read).
inline constexpr unsigned kSecurityFileMode = 0640;
