// Messages of the component call protocol. Every payload starts with the message kind (8 bits)
// and a request number (32 bits; 0 for messages that get no reply); the body follows, encoded
// field by field. Object references travel as numbers in the sender's export table.
#pragma once

#include <cstdint>

namespace vm::com::remote::proto {

enum class Kind : std::uint8_t {
  // client -> server, answered with Reply
  CreateObject = 1,     // clsid, iid                      -> hr, object reference
  QueryInterface = 2,   // object, iid                     -> hr
  GetIDsOfNames = 3,    // object, lcid, names             -> hr, dispids
  Invoke = 4,           // object, dispid, lcid, flags, args, named ids, want result
                        //                                 -> hr, result, by-reference values, exception, error info, arg error
  Advise = 5,           // object, event iid, sink reference -> hr, cookie
  Unadvise = 6,         // object, event iid, cookie       -> hr
  SupportsErrorInfo = 7,  // object, iid                   -> hr
  LockServer = 8,       // lock (8 bits)                   -> hr: the class factory's LockServer
  // either way, no reply
  Release = 32,         // object, count: the sender drops references to the receiver's export
  Event = 33,           // object, dispid, lcid, flags, args: a call on the receiver's export, no reply
  // server -> client, no reply
  WindowMessage = 34,   // window (32 bits), message, wParam, data: for a window of the client's process
  // server -> client
  Reply = 64,
};

// Object reference tags inside a variant.
enum class RefTag : std::uint8_t {
  Null = 0,
  SenderExport = 1,    // an object of the sender; the receiver makes a proxy and owes a Release
  ReceiverExport = 2,  // a proxy the sender holds of the receiver's own object
};

inline constexpr std::uint32_t kMaxVariantDepth = 16;
inline constexpr std::uint32_t kMaxArgs = 4096;

}  // namespace vm::com::remote::proto
