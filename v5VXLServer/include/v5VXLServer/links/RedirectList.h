#pragma once
#include <cstdint>
#include <list>

#include "common/host/DynamicScopeBuffer.h"
#include "v5VXLServer/links/LinkTypes.h"

namespace vm::vxl {

using ByteBuffer = host::DynamicScopeBuffer<uint8_t>;

// The redirect stack of a link and its controller target, and the two halves of the ICM packet
// format that depend on them.
//
// ICMPacket (little-endian): per pushed redirect, the first pushed first, a 12-byte header
//   {u16 807, u8 flags 8 (10 when no reply), u8 0xFF, u16 bus, u16 node, u16 time-out of the level,
//    u16 request bytes + 4}
// then the 4-byte command header {u16 function code, u8 flags: target | 1 write | 2 no reply,
// u8 0xFF} and the request bytes. With N redirects the outermost header carries base + 2000 N ms,
// the innermost base + 2000.
//
// Raw reply: 4-byte status headers {u8 flags, u8, i16 status}, repeated while bit 3 of the flags
// is set, then the reply data.
class CRedirectList {
public:
    static constexpr uint16_t kRedirectKeyword = 807;
    static constexpr uint32_t kLevelTimeoutMs = 2000;
    static constexpr uint32_t kRedirectHeaderBytes = 12;
    static constexpr uint32_t kCommandHeaderBytes = 4;

    explicit CRedirectList(int16_t node) : m_nNode(static_cast<uint8_t>(node)) {}

    void push(const RedirectRecord& redirect);
    // Clears a nonzero controller target first; otherwise drops the redirect pushed last.
    void pop();
    bool hasRedirects() const { return m_nCount != 0; }
    int32_t count() const { return m_nCount; }

    void setTarget(int16_t target) { m_nTarget = static_cast<uint8_t>(target); }
    uint8_t getTarget() const { return m_nTarget; }

    // Builds the packet of a checked request (request byte count 0 or more with its bytes);
    // timeout: in the keyword's base time-out, out the transport's.
    int16_t buildPacket(const ICMFrontStruct& request, ByteBuffer& packet, uint32_t& timeout) const;

    // Parses a raw reply of reply.GetCount() bytes into the request's reply buffer: the first
    // nonzero status, 1034 for a reply shorter than a header or headers past its end, 1101 for
    // more data than the reply capacity.
    static int16_t parseReply(const ByteBuffer& reply, const ICMFrontStruct& request);

private:
    [[maybe_unused]] uint8_t m_nNode;  // the node the list was made for
    std::list<RedirectRecord> m_redirects;
    int32_t m_nCount = 0;
    uint8_t m_nTarget = 0;
};

}  // namespace vm::vxl
