#pragma once
#include <cstdint>
#include <memory>

#include "VornControls/protocol/ICMFrontStruct.h"

struct VARIANT;

namespace vm::vorn {

class CICMRouter;
class CProgressScope;

// Called while the controller answers 59 "Move buffer full": nonzero to try again, 0 to cancel.
using RetryCallback = int16_t (*)(void* userData);

// The controller API as one abstract class: one operation per controller call, plus the transport
// operations. Every operation answers a 16-bit host error code (0 = success).
class CServerICM {
public:
    virtual int16_t GetAAABuild(int32_t* build) = 0;
    virtual int16_t DoProcessorReset(int16_t param) = 0;
    virtual ~CServerICM() = default;
    virtual int16_t DoAbort() = 0;

    // Operations of the first API generation served by the sequencer core itself.
    virtual int16_t GetKeyword369(int32_t* value) = 0;
    virtual int16_t GetKeyword488(int16_t* value) = 0;
    virtual int16_t GetNode(int16_t* node) = 0;
    virtual int16_t DoMultipleCommandsBegin() = 0;
    // Sends the collected commands (or with flags 2 drops them); on success results receives a
    // one-dimensional VT_I2 array with one code per command (pass an empty VARIANT).
    virtual int16_t MultipleCommandsExecute(int32_t nFlags, VARIANT* results) = 0;

    // Later additions.
    // TRUE when the symbol table is to be fetched anew from the controller (a BOOL, not a code).
    virtual int32_t GetSymbolTableForController() = 0;
    // K7 drives only.
    virtual int16_t StartBootloader(int mode, CProgressScope* progress) = 0;
    virtual int16_t DownloadFirmware(const char* fileName, int mode, CProgressScope* progress) = 0;

    // Transport operations.
    // A raw ICM request from the container: header and data as arrays of signed bytes.
    virtual int16_t TransmitICMCommand(VARIANT* header, VARIANT* data) = 0;
    virtual int16_t SetRetryCallback(RetryCallback callback, void* userData) = 0;
    // One write {count, the axes sign-extended, the values} with busy retry.
    virtual int16_t TransactAxisValues(KeywordId keywordId, int16_t count, const int16_t* axes,
                                       const int32_t* values) = 0;
};

// Base of both sequencers: owns the router of the link and answers 1062 "The function is not
// available on this platform" for the operations a controller family may lack.
class CICMSequencer : public CServerICM {
public:
    explicit CICMSequencer(std::unique_ptr<CICMRouter> router);
    ~CICMSequencer() override;

    int16_t DoMultipleCommandsBegin() override;
    int16_t MultipleCommandsExecute(int32_t nFlags, VARIANT* results) override;
    int32_t GetSymbolTableForController() override;

    // Passes bus and node to the router's device configuration section.
    int16_t SetDCFSection(int16_t bus, int16_t node);

    CICMRouter* GetRouter() const { return m_pRouter.get(); }

protected:
    std::unique_ptr<CICMRouter> m_pRouter;
};

}  // namespace vm::vorn
