/*
 * Speeds up a sequence of reads by running it twice. After Begin, Take notes the plain reads of
 * the first run and answers them with zeros; Send passes them to the router together; in the
 * second run Take hands out the stored answers in the same order. When the second run departs from
 * the first, its requests go to the controller as usual. End drops everything.
 */
#include "VornControls/protocol/ICMReadAhead.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/ICMRouter.h"

namespace vm::vorn {

// The pointer tests let Take copy request and reply bytes later without testing them again.
bool CICMReadAhead::IsPlainRead(const ICMFrontStruct& header, uint8_t bBroadcast) {
    return !IsWriteRequest(header) && !header.bNoResponse && bBroadcast == 0 &&
           (header.nRequestBytes == 0 || header.pRequest) && (header.nReplyBytes == 0 || header.pReply);
}

// The sizes are compared before the bytes, so memcmp never runs past the shorter request.
bool CICMReadAhead::SameRequest(const Read& read, const ICMFrontStruct& header) {
    return read.header.nKeywordId == header.nKeywordId && read.header.bWrite == header.bWrite &&
           read.header.bNoResponse == header.bNoResponse && read.header.nReplyBytes == header.nReplyBytes &&
           read.request.size() == header.nRequestBytes &&
           (read.request.empty() || std::memcmp(read.request.data(), header.pRequest, read.request.size()) == 0);
}

void CICMReadAhead::Begin() {
    m_reads.clear();
    m_next = 0;
    m_closed = false;
    m_mode = Mode::Collecting;
}

bool CICMReadAhead::Send(CICMRouter& router) {
    // Send is valid only after Begin; called in another state it resets everything and returns
    // false.
    if (m_mode != Mode::Collecting) {
        End();
        return false;
    }
    std::vector<ICMFrontStruct*> headers;
    headers.reserve(m_reads.size());
    // The headers are pointed at the stored buffers only now, when the list no longer grows and
    // the addresses stay put until the transfer is done.
    for (Read& read : m_reads) {
        read.reply.assign(read.header.nReplyBytes, 0);
        read.header.pRequest = read.request.empty() ? nullptr : read.request.data();
        read.header.pReply = read.reply.empty() ? nullptr : read.reply.data();
        headers.push_back(&read.header);
    }
    std::vector<int16_t> codes(m_reads.size(), 0);
    if (!headers.empty()) router.TransactTogether(headers, codes);
    for (std::size_t i = 0; i < m_reads.size(); ++i) m_reads[i].code = codes[i];
    m_next = 0;
    m_mode = Mode::Answering;
    return true;
}

void CICMReadAhead::End() {
    m_mode = Mode::Off;
    m_reads.clear();
    m_next = 0;
    m_closed = false;
}

bool CICMReadAhead::Take(ICMFrontStruct* header, uint8_t bBroadcast, int16_t* code) {
    if (m_mode == Mode::Off || !header) return false;
    const bool plainRead = IsPlainRead(*header, bBroadcast);
    if (m_mode == Mode::Collecting) {
        // Nothing reaches the controller in the first run.
        if (!plainRead) {
            // A read that follows a write may depend on it, so it must not be fetched early. For
            // read A, write B, read C only A is collected; in the second run B matches nothing,
            // and B and C both go to the controller.
            m_closed = true;
        } else if (!m_closed && m_reads.size() < kMaxReads) {
            Read read;
            read.header = *header;
            // The caller's buffers may be gone by the time of Send, so the pointers are cleared
            // and the request bytes copied.
            read.header.pRequest = nullptr;
            read.header.pReply = nullptr;
            const auto* bytes = static_cast<const uint8_t*>(header->pRequest);
            if (header->nRequestBytes) read.request.assign(bytes, bytes + header->nRequestBytes);
            m_reads.push_back(std::move(read));
        }
        if (header->nReplyBytes && header->pReply) std::memset(header->pReply, 0, header->nReplyBytes);
        *code = 0;
        return true;
    }
    if (m_next < m_reads.size() && plainRead && SameRequest(m_reads[m_next], *header)) {
        const Read& read = m_reads[m_next++];
        // A failed read leaves the caller's buffer alone, as the router does.
        if (read.code == 0 && header->nReplyBytes) std::memcpy(header->pReply, read.reply.data(), header->nReplyBytes);
        *code = read.code;
        return true;
    }
    // The second run went another way: what it asks from here on goes to the controller in the
    // order it asks it, and the answers read before are not taken.
    m_next = m_reads.size();
    return false;
}

}  // namespace vm::vorn
