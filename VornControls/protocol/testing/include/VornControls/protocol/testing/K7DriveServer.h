#pragma once
#include "VornControls/protocol/testing/FakeVornServer.h"
#include "common/host/testing/K7DriveModel.h"

namespace vm::vorn::testing {

// Answers one K7 frame (the VARIANT a server's transmitICMModbus is given) from the drive model,
// recording the frame's bytes in frames.
HRESULT AnswerK7Frame(host::testing::K7DriveModel& drive, VARIANT* pvPacket,
                      std::vector<std::vector<uint8_t>>& frames);

// A server with one K7 drive on its link: every frame handed to transmitICMModbus is recorded (in
// `frames`, as the recording server does) and answered by the drive model, with the checks the
// server's Modbus links make: the reply lengths the frame allows, the function code echo, the
// no-reply tolerance and the mapping of the drive's exceptions onto host error codes.
class K7DriveServer : public FakeVornServer {
public:
    HRESULT transmitICMModbus(VARIANT* pvPacket) override;

    host::testing::K7DriveModel drive;
};

}  // namespace vm::vorn::testing
