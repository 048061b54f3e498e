#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/HostErrors.h"
#include "platform/com/ComTypes.h"

struct VARIANT;

namespace vm::vorn {

class CICMRouter;
class CProgressScope;
class CProgressThread;

// Called while the controller answers 59 "Move buffer full": nonzero to try again, 0 to cancel.
using RetryCallback = int16_t (*)(void* userData);

// A date-time value with its validity, as the clock operations read and write it.
struct CDateTimeValue {
    double date = 0.0;   // days, as an automation DATE
    int32_t status = 0;  // 0 = valid
};

// The controller API as one abstract class: one operation per controller call, plus the transport
// operations. Every operation answers a 16-bit host error code (0 = success), except
// GetSymbolTableForController, which answers a BOOL. The operation list is generated from the
// controller API data (VornControls/api/data); each operation is named after the dispatch member
// it serves. Read operations take their index arguments and then the output; write operations
// take their index arguments and then the value.
class CServerICM {
public:
#include "VornControls/protocol/generated/ServerICMOperations.inc"

    // Reads sent ahead of their callers (CICMReadAhead): the first run of the reads, the sending
    // of what it kept, the end of the second run. 1062 on a link that does not offer them.
    virtual int16_t BeginReadAhead() { return host::kErrNotAvailableOnPlatform; }
    virtual int16_t SendReadAhead() { return host::kErrNotAvailableOnPlatform; }
    virtual int16_t EndReadAhead() { return host::kErrNotAvailableOnPlatform; }
};

// Base of both sequencers: owns the router of the link and answers 1062 "The function is not
// available on this platform" for the operations a controller family may lack.
class CICMSequencer : public CServerICM {
public:
    explicit CICMSequencer(std::unique_ptr<CICMRouter> router);
    ~CICMSequencer() override;

#include "VornControls/protocol/generated/ICMSequencerDefaults.inc"
    int32_t GetSymbolTableForController() override;

    // The controller's serial number: at most len characters copied into dst with strncpy
    // semantics (the rest of dst up to len cleared, no terminator added when the text fills it).
    int16_t GetProductSerialNumberText(char* dst, int16_t len);
    // The firmware's version text with its NUL copied into dst (which must hold it) and its length
    // written to *length; nothing is written on a nonzero code.
    int16_t GetFirmwareVersionText(int16_t* length, char* dst);
    // The diagnostic string of the channel as a string; left alone on a nonzero code.
    int16_t GetDiagnosticStringText(int16_t nChannel, std::string& text);

    // Passes bus and node to the router's device configuration section.
    int16_t SetDCFSection(int16_t bus, int16_t node);

    CICMRouter* GetRouter() const { return m_pRouter.get(); }

protected:
    std::unique_ptr<CICMRouter> m_pRouter;
};

}  // namespace vm::vorn
