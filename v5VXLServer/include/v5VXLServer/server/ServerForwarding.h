#pragma once
// The ICM forwarding of the DSP-family links: their requests go through the server object's own
// transmitICMCommand, and so through the drive plug-in that the server loaded for the drive.
#include <cstdint>

#include "v5VXLServer/links/LinkTypes.h"

namespace vm::vxl {

// Carries the request through the server (re-entering its mutex on this thread) and copies the
// reply into the request's reply buffer. Answers 1127 without a server, 1159 when the server has no
// drive plug-in; otherwise the host error the server's call reports (a result that carries no host
// error: 1084), 0 on success.
int16_t ForwardICMToServer(Cv5VornServer* server, ICMFrontStruct* request, int32_t broadcast);

}  // namespace vm::vxl
