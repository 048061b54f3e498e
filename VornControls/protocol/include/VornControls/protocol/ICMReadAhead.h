#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"

namespace vm::vorn {

class CICMRouter;

// Reads sent ahead of their callers: a caller about to make several reads that do not depend on
// each other's replies (a status poll) runs them twice. In the first run each read is only kept:
// nothing is sent, and every request answers success with a reply of zeros (the caller raises no
// error for a read not yet made; its results are not used). Send then runs the kept reads through the
// router together (the same requests, in the same order, as the second run makes them), and in the
// second run each request that is the same as the next kept read (keyword, flags, request bytes,
// reply size) takes that read's own code and reply. The first request of the second run that is
// not goes to the router as usual, and so does every one after it: the answers not yet taken are
// dropped, so the controller sees its requests in the order they are made. A write ends the
// collecting (what follows may depend on it). End drops what is left.
class CICMReadAhead {
public:
    // The most reads kept: a first run with more sends the rest in the second run as usual.
    static constexpr std::size_t kMaxReads = 16;

    bool Collecting() const { return m_mode == Mode::Collecting; }
    bool Active() const { return m_mode != Mode::Off; }

    // Starts the first run (a run still open is dropped).
    void Begin();
    // Sends the kept reads together and starts the second run; false (and off) when no first run
    // was open.
    bool Send(CICMRouter& router);
    void End();

    // A request while active: true when the read-ahead answers it (*code its code, its reply in its
    // buffer), false when it goes to the router.
    bool Take(ICMFrontStruct* header, uint8_t bBroadcast, int16_t* code);

private:
    enum class Mode { Off, Collecting, Answering };
    struct Read {
        ICMFrontStruct header;          // the kept request; its buffers point into this read
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply;
        int16_t code = 0;
    };
    static bool IsPlainRead(const ICMFrontStruct& header, uint8_t bBroadcast);
    static bool SameRequest(const Read& read, const ICMFrontStruct& header);

    Mode m_mode = Mode::Off;
    bool m_closed = false;  // a write came while collecting: nothing more is kept
    std::vector<Read> m_reads;
    std::size_t m_next = 0;  // the next read to answer
};

}  // namespace vm::vorn
