#pragma once
// The controller spoken to as its host speaks to it, for the tests and the timed runs: keywords
// through the host transaction, and files written into the file store through the file keywords.
#include <cstdint>
#include <string>
#include <vector>

#include "Simvanta/Simvanta.h"

namespace vm::simvanta::testing {

// The first word of a host request: the keyword, the write flag and the host's node.
uint32_t HostCommand(uint16_t keyword, bool write);

// A keyword from the host: its status, and the words of its reply data in *reply (those after the
// reply's status word).
uint16_t HostKeyword(CSimvanta& controller, uint16_t keyword, bool write, const std::vector<uint32_t>& args,
                     std::vector<uint32_t>* reply = nullptr);

// The file `name` of the store with `bytes` as its content, written as a host writes it: opened
// for writing (keyword 860), written in chunks of 900 bytes (862) and closed (861). The status of
// the first keyword that failed, or 0.
uint16_t StoreFile(CSimvanta& controller, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace vm::simvanta::testing
