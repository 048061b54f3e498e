/*
 * Sends keyword requests through the router, or collects them into one batch request while
 * m_pBatch is set. Transact is the gate: with a batch open it buffers writes and refuses reads,
 * otherwise it tries the read-ahead store and then the router. DoMultipleCommandsBegin opens a
 * batch, and ExecuteBatch closes it and sends or discards what it holds. Axis requests built by
 * TransactAxisValues go through TransactWithRetry, which repeats them while the controller's move
 * buffer is full.
 */
#include "VornControls/protocol/ICMFrontSequencer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/DynamicScopeBuffer.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

CICMFrontSequencer::CICMFrontSequencer(std::unique_ptr<CICMRouter> router) : CServerICMFront(std::move(router)) {}

CICMFrontSequencer::~CICMFrontSequencer() = default;

int16_t CICMFrontSequencer::Transact(ICMFrontStruct* header, uint8_t bBroadcast) {
    if (!m_pBatch) {
        if (!m_pRouter) return host::kErrNoLink;
        // A request that Take answers does not reach the router; the code it was answered with is
        // the result.
        if (int16_t answered = 0; m_readAhead.Active() && m_readAhead.Take(header, bBroadcast, &answered)) return answered;
        return m_pRouter->Transact(header, bBroadcast);
    }
    // Collecting a batch: only writes can be buffered, and they get no reply of their own.
    if (!IsWriteRequest(*header)) return host::kErrCannotBufferCommand;
    const int32_t words = header->nRequestBytes / 4;
    if (words > 0 && !header->pRequest) return host::kErrArraySizeOrPointer;
    // The extra word is the entry's header, which holds the keyword. A refused entry leaves the
    // batch as it was.
    if (m_nBatchFill + words + 1 > m_nBatchCapacity) return host::kErrCommandBufferFull;
    PutWordLE(m_pBatch.get() + 4 * m_nBatchFill, kBatchEntryHeader | header->nKeywordId);
    ++m_nBatchFill;
    if (words > 0) std::memcpy(m_pBatch.get() + 4 * m_nBatchFill, header->pRequest, static_cast<std::size_t>(4 * words));
    m_nBatchFill += words;
    ++m_nBatchCount;
    // Success means only that the write is buffered; the controller's own code for it comes with
    // the reply in ExecuteBatch.
    return 0;
}

int16_t CICMFrontSequencer::TransactWithRetry(ICMFrontStruct* header, uint8_t bBroadcast) {
    for (;;) {
        const int16_t result = Transact(header, bBroadcast);
        // Only a full move buffer is retried; every other result, success included, ends the loop.
        if (result != host::kErrMoveBufferFull) return result;
        if (m_pfnRetryCallback) {
            if (m_pfnRetryCallback(m_pRetryUserData) == 0) return host::kErrCancelledByUser;
        } else {
            // No one to ask: keep trying until the controller takes the move, without hogging the core.
            std::this_thread::yield();
        }
    }
}

int16_t CICMFrontSequencer::BeginReadAhead() {
    if (!m_pRouter) return host::kErrNoLink;
    // A link that sends one request at a time gains nothing from two runs of the reads.
    if (!m_pRouter->SendsTogether()) return host::kErrNotAvailableOnPlatform;
    // The reads of an open batch are refused there, not sent ahead.
    if (m_pBatch) return host::kErrCannotBufferCommand;
    m_readAhead.Begin();
    return 0;
}

int16_t CICMFrontSequencer::SendReadAhead() {
    if (!m_pRouter) return host::kErrNoLink;
    return m_readAhead.Send(*m_pRouter) ? 0 : host::kErrNoCommandsBuffered;
}

int16_t CICMFrontSequencer::EndReadAhead() {
    m_readAhead.End();
    return 0;
}

int16_t CICMFrontSequencer::GetAAABuild(int32_t*) {
    // The build number is not read over ICM; the control asks the server instead.
    return host::kErrNoICMSupport;
}

int16_t CICMFrontSequencer::DoAbort() { return SendCommand(kKeywordAbort, 0); }

int16_t CICMFrontSequencer::DoMultipleCommandsBegin() {
    // A batch that was open is replaced: what it collected is dropped unsent.
    m_pBatch = std::make_unique<uint8_t[]>(static_cast<std::size_t>(4 * kBatchCapacityWords));
    // Words 0 and 1 are kept for the command count and the flags, which ExecuteBatch fills in.
    m_nBatchFill = 2;
    m_nBatchCapacity = kBatchCapacityWords;
    m_nBatchCount = 0;
    return 0;
}

int16_t CICMFrontSequencer::ExecuteBatch(int32_t nFlags, std::vector<int16_t>* results) {
    if (!m_pBatch || m_nBatchCount == 0) return host::kErrNoCommandsBuffered;
    // Closed before sending, so that the request itself goes to the router.
    std::unique_ptr<uint8_t[]> batch = std::move(m_pBatch);
    const int32_t fill = m_nBatchFill;
    const int32_t count = m_nBatchCount;
    // From here the batch is gone whether it is sent, discarded or fails, so a failed send cannot
    // be repeated without collecting the commands again.
    m_nBatchFill = 0;
    m_nBatchCount = 0;
    if (nFlags == kBatchDiscard) return 0;

    PutWordLE(batch.get(), static_cast<uint32_t>(count));
    PutWordLE(batch.get() + 4, static_cast<uint32_t>(nFlags));
    // One word for the number of results and one for each command.
    host::DynamicScopeBuffer<uint8_t> reply(static_cast<uint32_t>(4 * (count + 1)));
    std::memset(reply.GetData(), 0, reply.GetCount());

    ICMFrontStruct header;
    header.nKeywordId = kKeywordCommandBatch;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(4 * fill);
    header.pRequest = batch.get();
    header.nReplyBytes = static_cast<uint16_t>(reply.GetCount());
    header.pReply = reply.GetData();
    const int16_t result = Transact(&header, 0);
    if (result == 0 && results) {
        const int32_t reported = static_cast<int32_t>(GetWordLE(reply.GetData()));
        // The reported count is limited to the commands sent, which keeps the loop inside the
        // reply buffer.
        const int32_t n = std::clamp<int32_t>(reported, 0, count);
        results->assign(static_cast<std::size_t>(n), 0);
        // Each command's code sits in the upper half of its word: 0x04270000 yields 1063.
        for (int32_t i = 0; i < n; ++i) {
            (*results)[static_cast<std::size_t>(i)] =
                static_cast<int16_t>(GetWordLE(reply.GetData() + 4 * (i + 1)) >> 16);
        }
    }
    return result;
}

int16_t CICMFrontSequencer::MultipleCommandsExecute(int32_t nFlags, VARIANT* results) {
    std::vector<int16_t> codes;
    const int16_t result = ExecuteBatch(nFlags, &codes);
    // A failure or a discard leaves results untouched. A null results still sends the batch and
    // drops the codes.
    if (result != 0 || nFlags == kBatchDiscard || !results) return result;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(codes.size()));
    if (!array) throw std::bad_alloc();
    if (!codes.empty()) std::memcpy(array->pvData, codes.data(), codes.size() * sizeof(int16_t));
    // The VARIANT takes over the array, and clearing it later frees the memory.
    results->vt = VT_ARRAY | VT_I2;
    results->parray = array;
    return 0;
}

int16_t CICMFrontSequencer::TransmitICMCommand(VARIANT*, VARIANT*) { return host::kErrNotAvailableOnPlatform; }

int16_t CICMFrontSequencer::StartBootloader(int, CProgressScope*) { return host::kErrNotAvailableOnPlatform; }

int16_t CICMFrontSequencer::DownloadFirmware(const char*, int, CProgressScope*) {
    return host::kErrNotAvailableOnPlatform;
}

// The pointer is stored as it is, so userData must stay valid until the callback is replaced. With
// a null callback TransactWithRetry keeps trying without limit.
int16_t CICMFrontSequencer::SetRetryCallback(RetryCallback callback, void* userData) {
    m_pfnRetryCallback = callback;
    m_pRetryUserData = userData;
    return 0;
}

int16_t CICMFrontSequencer::TransactAxisValues(KeywordId keywordId, int16_t count, const int16_t* axes,
                                               const int32_t* values) {
    // The request {count, axes, values} must fit the header's 16-bit byte count.
    constexpr int kMaxAxisValues = (0xFFFF / 4 - 1) / 2;
    // 16383 whole words fit in 65535 bytes. One is the count, which leaves room for 8191 pairs of
    // axis and value, 65532 bytes in all.
    if (count < 0 || count > kMaxAxisValues || (count > 0 && (!axes || !values))) {
        return host::kErrArraySizeOrPointer;
    }
    const uint32_t words = 2u * static_cast<uint32_t>(count) + 1;
    host::DynamicScopeBuffer<uint8_t> request(words * 4);
    uint8_t* p = request.GetData();
    PutWordLE(p, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        // Two axes make 5 words: the count at byte 0, the axes at 4 and 8, the values at 12 and
        // 16. A negative axis number keeps its sign in the wider word.
        PutWordLE(p + 4 * (1 + i), SignExtend16(axes[i]));
        PutWordLE(p + 4 * (1 + count + i), static_cast<uint32_t>(values[i]));
    }

    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.GetCount());
    header.pRequest = request.GetData();
    return TransactWithRetry(&header, 0);
}

}  // namespace vm::vorn
