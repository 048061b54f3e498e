#pragma once
// The controller control's reads sent ahead, for a client in the control's own process that makes
// several independent property reads at a time (a status poll): instead of one round trip to the
// controller for each, the reads go out together and each is answered on its own.
//
// The client runs its reads twice. Between BeginReadAhead and SendReadAhead each property read is
// only kept (it answers at once, with a value of zero that means nothing, and nothing reaches the
// controller); SendReadAhead sends the kept reads
// together; the same reads made again before EndReadAhead then each take their own answer (its
// value or its error) in turn, and any other call runs as usual. A link that cannot send reads
// ahead answers BeginReadAhead with an error: the client then makes its reads once, as usual.

#include "platform/com/Unknown.h"

struct IControllerReadAhead : IUnknown {
    static constexpr IID kIid = vm::com::MakeGuid("6E0C5B7A-3F1D-4C2E-9A57-0B8D4E2C71F3");
    using InterfaceBase = IUnknown;

    virtual HRESULT BeginReadAhead() = 0;
    virtual HRESULT SendReadAhead() = 0;
    virtual HRESULT EndReadAhead() = 0;

protected:
    ~IControllerReadAhead() = default;
};
