/*
 * Keeps a stack of redirects and turns a request into one packet: a header for each redirect in
 * the order pushed, then the command header and the request bytes. buildPacket() also lengthens
 * the caller's timeout to cover the levels, and parseReply() steps over the status headers of the
 * answer to reach its data. push() and pop() must keep the count equal to the vector's size, since
 * the packet is sized by the count.
 */
#include "v5VXLServer/links/RedirectList.h"

#include <cstring>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vxl {

void CRedirectList::push(const RedirectRecord& redirect) {
    m_redirects.push_back(redirect);
    ++m_nCount;
}

void CRedirectList::pop() {
    // A set target is undone first, so this pop leaves the redirects alone.
    if (m_nTarget != 0) {
        m_nTarget = 0;
        return;
    }
    if (m_redirects.empty()) return;
    m_redirects.pop_back();
    --m_nCount;
}

int16_t CRedirectList::buildPacket(const ICMFrontStruct& request, ByteBuffer& packet, uint32_t& timeout) const {
    const uint32_t requestBytes = request.nRequestBytes;
    const uint32_t size = kRedirectHeaderBytes * static_cast<uint32_t>(m_nCount) + kCommandHeaderBytes + requestBytes;
    packet.Resize(size);
    std::memset(packet.GetData(), 0, size);
    const uint32_t base = timeout;
    uint8_t* p = packet.GetData();
    uint32_t position = 0;
    for (const RedirectRecord& redirect : m_redirects) {
        vorn::PutHalfLE(p, kRedirectKeyword);
        p[2] = request.bNoResponse ? 10 : 8;
        p[3] = 0xFF;
        vorn::PutHalfLE(p + 4, static_cast<uint16_t>(redirect.bus));
        vorn::PutHalfLE(p + 6, static_cast<uint16_t>(redirect.node));
        // Each level gets a longer timeout than the one inside it: with two redirects the first
        // has base plus two steps, the second base plus one.
        vorn::PutHalfLE(p + 8, static_cast<uint16_t>(base + kLevelTimeoutMs * (static_cast<uint32_t>(m_nCount) - position)));
        vorn::PutHalfLE(p + 10, static_cast<uint16_t>(requestBytes + 4));
        p += kRedirectHeaderBytes;
        ++position;
    }
    vorn::PutHalfLE(p, request.nKeywordId);
    p[2] = static_cast<uint8_t>(m_nTarget | ((request.bWrite & 1) ? 1 : 0) | (request.bNoResponse ? 2 : 0));
    p[3] = 0xFF;
    if (requestBytes > 0) std::memcpy(p + kCommandHeaderBytes, request.pRequest, requestBytes);
    timeout = base + kLevelTimeoutMs * static_cast<uint32_t>(m_nCount);
    return 0;
}

int16_t CRedirectList::parseReply(const ByteBuffer& reply, const ICMFrontStruct& request) {
    const uint32_t length = reply.GetCount();
    const uint8_t* bytes = reply.GetData();
    if (length < 4 || !bytes) return kErrInternal;
    uint32_t offset = 0;
    for (;;) {
        if (offset + 4 > length) return kErrInternal;
        const uint8_t flags = bytes[offset];
        const int16_t status = static_cast<int16_t>(vorn::GetHalfLE(bytes + offset + 2));
        offset += 4;
        if (status != 0) return status;
        // Bit 3 set means another four-byte header follows; with two headers the data starts at
        // offset 8.
        if ((flags & 0x08) == 0) break;
    }
    const uint32_t data = length - offset;
    if (data == 0) return 0;
    // A reply larger than the caller's buffer is refused uncopied; a shorter one leaves the rest
    // of the buffer as it was.
    if (data > request.nReplyBytes) return kErrDataFieldLength;
    std::memcpy(request.pReply, bytes + offset, data);
    return 0;
}

}  // namespace vm::vxl
