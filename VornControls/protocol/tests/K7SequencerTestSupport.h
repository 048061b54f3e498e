#pragma once
// A K7 sequencer on a server with one scripted drive, with the request units the drive was sent.
#include <memory>

#include "K7TestSupport.h"
#include "VornControls/protocol/ICMK7Sequencer.h"

namespace vm::vorn::testing {

class K7SequencerDriveTest : public K7DriveTest {
protected:
    K7SequencerDriveTest()
        : m_k7(std::make_unique<CICMK7Sequencer>(CICMK7Sequencer::kUSBLink,
                                                 std::make_unique<CICMRouterToServer>(m_server.Get()))) {}

    CICMK7Sequencer& K7() { return *m_k7; }

    std::unique_ptr<CICMK7Sequencer> m_k7;
};

}  // namespace vm::vorn::testing
