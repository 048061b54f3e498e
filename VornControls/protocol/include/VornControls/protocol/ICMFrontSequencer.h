#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMReadAhead.h"
#include "VornControls/protocol/ServerICMFront.h"

namespace vm::vorn {

// The sequencer of the classic controllers: every operation becomes ICM requests through the
// router. Besides direct transactions it collects writes into a command batch (one keyword-1003
// request) between DoMultipleCommandsBegin and the batch's execution, and retries writes the
// controller refuses with 59 "Move buffer full" as long as the retry callback allows.
// A sequencer takes no lock: it is used from the one thread that calls the control's members.
class CICMFrontSequencer : public CServerICMFront {
public:
    explicit CICMFrontSequencer(std::unique_ptr<CICMRouter> router);
    ~CICMFrontSequencer() override;

    // Batch layout: 240 words; word 0 the command count and word 1 the flags (written at execution),
    // then per command a header word 0xFF010000 | keyword and the command's request words.
    static constexpr int32_t kBatchCapacityWords = 240;
    static constexpr uint32_t kBatchEntryHeader = 0xFF010000u;
    // Execution flag that discards the collected commands instead of sending them.
    static constexpr int32_t kBatchDiscard = 2;

    int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) override;
    int16_t TransactWithRetry(ICMFrontStruct* header, uint8_t bBroadcast) override;

    int16_t BeginReadAhead() override;
    int16_t SendReadAhead() override;
    int16_t EndReadAhead() override;

    int16_t GetAAABuild(int32_t* build) override;
    int16_t DoAbort() override;
    int16_t DoMultipleCommandsBegin() override;
    int16_t MultipleCommandsExecute(int32_t nFlags, VARIANT* results) override;
    // The control sends raw requests through the server itself.
    int16_t TransmitICMCommand(VARIANT* header, VARIANT* data) override;
    int16_t StartBootloader(int mode, CProgressScope* progress) override;
    int16_t DownloadFirmware(const char* fileName, int mode, CProgressScope* progress) override;
    int16_t SetRetryCallback(RetryCallback callback, void* userData) override;
    int16_t TransactAxisValues(KeywordId keywordId, int16_t count, const int16_t* axes,
                               const int32_t* values) override;

    // The generic operations (one parameter, one transaction), the fixed answers and the operations
    // with code of their own, generated from the controller API data.
#include "VornControls/protocol/generated/ICMFrontSequencerOperations.inc"

    // Sends (or with kBatchDiscard drops) the open batch. On 0 after a send, results holds one code
    // per command (the upper 16 bits of its reply word), at most as many as commands were sent.
    // 1223 when no batch is open or it holds no command; the empty batch then stays open.
    int16_t ExecuteBatch(int32_t nFlags, std::vector<int16_t>* results);

    // The firmware information record (keyword 204); every result is written whatever the code.
    int16_t ReadFirmwareInfo(uint16_t* flags, uint8_t* beta, int16_t* buildOption, int16_t* word3, int16_t* word4,
                             int16_t* vmBuild, int32_t* build, std::string& customer);
    // A version text from the platform text and the information record, for a controller without one.
    int16_t BuildFirmwareVersionText(std::string& text);
    // The product name of the controller's platform, with the names of one customer's products.
    int16_t GetPlatformText(std::string& text);

    // A symbol record of the controller (class 1 keywords, 2 events, 3 constants): its length in
    // words (keyword 456; written whatever the code), and its words and name (keyword 455). A record
    // longer than 240 words is refused with 1066.
    int16_t GetSymbolRecordLength(int16_t index, int16_t cls, int16_t* words);
    int16_t ReadSymbolRecord(int16_t index, int16_t cls, std::vector<uint8_t>& record);
    // A file of the controller's file system written to path, unpacked when it arrives packed; its
    // temporary copy is removed in every case.
    int16_t UploadFileUnpacked(const char* fileName, int16_t type, const char* path, CProgressScope* progress);

    bool IsBatchOpen() const { return m_pBatch != nullptr; }
    int32_t GetBatchFill() const { return m_nBatchFill; }
    int32_t GetBatchCount() const { return m_nBatchCount; }
    const std::string& GetProgramFile() const { return m_strProgramFile; }

private:
    // One block of a capture channel (keyword 78): n samples from first, the index of the next block
    // (-1 when the buffer is exhausted) and the capture identifier. At most 200 samples.
    int16_t ReadCaptureBlock(int16_t channel, int32_t first, int16_t maxCount, int16_t* n, int32_t* next,
                             int32_t* identifier, float* samples);
    // A write whose request is the record's bytes as they are.
    int16_t SendRecord(KeywordId keywordId, std::span<const uint8_t> record);
    // A read whose request is the given bytes, into replyBytes of reply.
    int16_t ReadRecord(KeywordId keywordId, std::span<const uint8_t> request, void* reply, uint16_t replyBytes);
    // A named entry of a list (mode, parameter, name length in words, name) into the caller's
    // outputs; the reply is sized from nameBytes with the remainder dropped.
    int16_t ReadNamedEntry(KeywordId keywordId, std::span<const uint8_t> request, int16_t* mode, int16_t* parameter,
                           char* name, int16_t nameBytes);
    // One write of the words, retried while the move buffer is full when withRetry is set.
    int16_t WriteRequest(KeywordId keywordId, const std::vector<uint32_t>& words, bool withRetry);
    // A counted table into firstTable, the tables that follow it (sized 0 when absent), then the
    // command that takes them with the axis.
    int16_t SendCountedTables(int16_t axis, int16_t firstTable, std::span<const float> counted,
                              std::initializer_list<std::span<const float>> others, KeywordId command);
    // The entries after a counted array's count element into a segment table, from startSegment.
    int16_t SendSegments(int16_t axis, int16_t table, int32_t startSegment, std::span<const float> segments);

    RetryCallback m_pfnRetryCallback = nullptr;
    void* m_pRetryUserData = nullptr;
    std::string m_strProgramFile = "default.mex";
    std::unique_ptr<uint8_t[]> m_pBatch;  // null: no batch open
    int32_t m_nBatchFill = 0;             // words used
    int32_t m_nBatchCapacity = 0;         // words
    int32_t m_nBatchCount = 0;            // commands collected
    CICMReadAhead m_readAhead;
};

}  // namespace vm::vorn
