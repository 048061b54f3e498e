#pragma once
// A control whose front link records every request and answers from a script, and the dispatch
// calls a test makes on it as a container would.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ControlFixture.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {

class RouterControlTest : public ::testing::Test {
protected:
    // A front link over a recording router; connected to the server when asked.
    void LinkToRouter(BOOL connect = FALSE) {
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        ASSERT_EQ(S_OK, f.control->MakeFrontLink(std::move(router), connect));
    }
    HRESULT Call(const char* name, vm::com::CallArgs args) {
        if (m_router) m_router->requests.clear();
        return f.Call(name, args);
    }
    HRESULT Get(const char* name, vm::com::CallArgs index, VARIANT* result) {
        if (m_router) m_router->requests.clear();
        return f.Get(name, index, result);
    }
    HRESULT Put(const char* name, vm::com::CallArgs index, const VARIANT& value) {
        if (m_router) m_router->requests.clear();
        return f.Put(name, index, value);
    }
    std::vector<uint32_t> Words(std::size_t i) const {
        const auto& r = m_router->requests.at(i);
        std::vector<uint32_t> words;
        for (std::size_t k = 0; k < r.WordCount(); ++k) words.push_back(r.Word(k));
        return words;
    }
    KeywordId Keyword(std::size_t i) const { return m_router->requests.at(i).header.nKeywordId; }
    std::size_t Sent() const { return m_router->requests.size(); }

    ControlFixture f;
    RecordingRouter* m_router = nullptr;
};

}  // namespace vm::vorn::testing
