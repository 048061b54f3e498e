/*
 * Builds mutex names by joining a fixed prefix, the key and the channel without separators, so key
 * 1 gives ZELVANE1ICM and ZELVANE1SERIAL.
 */
#include "common/host/ZelvaneNames.h"

namespace vm::host {

namespace {
std::string ZelvaneName(std::string_view key, std::string_view channel) {
    std::string name = "ZELVANE";
    name.append(key);
    name.append(channel);
    return name;
}
}  // namespace

std::string ZelvaneICMMutexName(std::string_view key) { return ZelvaneName(key, "ICM"); }

std::string ZelvaneSerialMutexName(std::string_view key) { return ZelvaneName(key, "SERIAL"); }

}  // namespace vm::host
