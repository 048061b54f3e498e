#pragma once
// An administration object for tests, served in this process under the object's class identifier
// for as long as it lives: it records every operation, really moves files (so that the result can
// be checked on disk) and, when asked, really writes INI entries; it can refuse the connection or
// answer chosen failures.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComTypes.h"

namespace vm::vorn::testing {

struct AdminCall {
    std::string operation;  // "register", "move", "ini", "path"
    std::vector<std::string> args;
};

class RecordingAdminService {
public:
    RecordingAdminService();
    ~RecordingAdminService();
    RecordingAdminService(const RecordingAdminService&) = delete;
    RecordingAdminService& operator=(const RecordingAdminService&) = delete;

    // A refused connection: no object can be created (the user may not install).
    void RefuseConnections(bool refuse);
    // The answers of the next moves, in order (0 moves the file); later moves are done.
    void FailNextMoves(std::vector<LONG> results);
    // The answer of every registration and INI write.
    void SetResult(LONG result);
    // INI entries are really written (off: only recorded).
    void WriteIniFiles(bool write);

    std::vector<AdminCall> Calls() const;
    // The registered paths, in order.
    std::vector<std::string> Registered() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    DWORD m_cookie = 0;
};

}  // namespace vm::vorn::testing
