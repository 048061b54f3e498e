#pragma once
// A control whose link is a recording sequencer, and the dispatch calls a test makes on it as a
// container would.
#include <gtest/gtest.h>

#include <memory>

#include "ControlFixture.h"
#include "DispatchValues.h"
#include "RecordingSequencer.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {

class SequencerControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<RecordingSequencer>();
        seq = owned.get();
        f.control->SetSequencer(std::move(owned));
        f.control->SetShowProgressDialogs(FALSE);
    }
    HRESULT Call(const char* name, vm::com::CallArgs args, VARIANT* result = nullptr) {
        seq->calls.clear();
        return f.Call(name, args, result);
    }
    HRESULT Get(const char* name, vm::com::CallArgs index, VARIANT* result) {
        seq->calls.clear();
        return f.Get(name, index, result);
    }
    HRESULT Put(const char* name, vm::com::CallArgs index, const VARIANT& value) {
        seq->calls.clear();
        return f.Put(name, index, value);
    }
    // The same calls on a control without any link.
    HRESULT GetUnlinked(const char* name, vm::com::CallArgs index) {
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = unlinked.Get(name, index, &result);
        VariantClear(&result);
        return hr;
    }
    HRESULT PutUnlinked(const char* name, vm::com::CallArgs index, const VARIANT& value) {
        return unlinked.Put(name, index, value);
    }
    HRESULT CallUnlinked(const char* name, vm::com::CallArgs args) {
        return unlinked.Call(name, args);
    }

    ControlFixture f;
    ControlFixture unlinked;
    RecordingSequencer* seq = nullptr;
};

}  // namespace vm::vorn::testing
