/*
 * Checks how a server's HRESULT becomes a 16-bit error code or an exception, and how that
 * exception fills an EXCEPINFO. A code travels in the low word with 512 added. ServerHResultToCode
 * gives the code back, while CheckServerHResult throws. The offset that ThrowDispatchError adds to
 * the code is shared by the whole process, so a test that sets it must not leave it behind.
 */
#include <gtest/gtest.h>

#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"

namespace vm::vorn {
namespace {

// Restores the process-wide offset after each test.
class HostErrorMappingTest : public ::testing::Test {
protected:
    // A destructor also runs after a failed assertion, so the offset cannot leak into the next
    // test.
    ~HostErrorMappingTest() override { SetVXLErrorOffsetGlobal(0); }
};

TEST_F(HostErrorMappingTest, ServerResultsBecomeCodes) {
    EXPECT_EQ(ServerHResultToCode(S_OK), 0);
    // 1639 - 512 = 1127.
    EXPECT_EQ(ServerHResultToCode(static_cast<HRESULT>(0x80040000u | 1639)), 1127);
    EXPECT_EQ(ServerHResultToCode(static_cast<HRESULT>(0x80040000u | (59 + 512))), 59);
    EXPECT_EQ(ServerHResultToCode(static_cast<HRESULT>(0x80040000u | (1222 + 512))), 1222);
    // Any other failure still gives a nonzero code: its low word less 512.
    EXPECT_EQ(ServerHResultToCode(RPC_E_DISCONNECTED), static_cast<int16_t>(0x0108 - 512));
    EXPECT_EQ(ServerHResultToCode(E_FAIL), static_cast<int16_t>(0x4005 - 512));
}

TEST_F(HostErrorMappingTest, AResultThatWouldReadAsSuccessIsRaised) {
    try {
        // 512 - 512 = 0 would look like S_OK, so the original result is thrown instead.
        ServerHResultToCode(static_cast<HRESULT>(0x80040000u | 512));
        FAIL() << "no exception";
    } catch (const com::COleException& e) {
        EXPECT_EQ(e.m_sc, static_cast<SCODE>(0x80040200u));
    }
}

TEST_F(HostErrorMappingTest, DispatchErrorCarriesCodePlusOffsetAndText) {
    SetVXLErrorOffsetGlobal(1000);
    try {
        ThrowDispatchError(1127);
        FAIL() << "no exception";
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(e.m_wCode, 2127);
        EXPECT_EQ(e.m_strDescription, "Must use a setXXXLink function");
        EXPECT_EQ(e.m_dwHelpContext, 0u);
        EXPECT_EQ(GetVXLErrorOffsetGlobal(), 1000);
    }
    SetVXLErrorOffsetGlobal(0);
    try {
        ThrowDispatchError(-1);
    } catch (const com::COleDispatchException& e) {
        // With the offset back at 0, -1 wraps to 0xFFFF in the unsigned 16-bit field, while the
        // text keeps the sign.
        EXPECT_EQ(e.m_wCode, 0xFFFF);
        EXPECT_EQ(e.m_strDescription, "Unrecognised error ( code -1 )");
    }
}

TEST_F(HostErrorMappingTest, CheckServerHResult) {
    EXPECT_NO_THROW(CheckServerHResult(S_OK));
    try {
        CheckServerHResult(static_cast<HRESULT>(0x80040000u | (66 + 512)));
        FAIL() << "no exception";
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(e.m_wCode, 66);
        EXPECT_EQ(e.m_strDescription, "Function not available");
    }
    // The first three belong to other facilities. 0x80040100 lies below 512, and 0x8004FFFF would
    // give 65023, too large for int16_t. They keep their own value in m_sc.
    for (HRESULT hr : {E_FAIL, E_NOTIMPL, RPC_E_DISCONNECTED, static_cast<HRESULT>(0x80040100u),
                       static_cast<HRESULT>(0x8004FFFFu)}) {
        try {
            CheckServerHResult(hr);
            FAIL() << "no exception";
        } catch (const com::COleException& e) {
            EXPECT_EQ(e.m_sc, hr);
        }
    }
    // The low word 512 itself is code 0: raised as a dispatch exception with code 0.
    try {
        // ServerHResultToCode throws a COleException for this same value.
        CheckServerHResult(static_cast<HRESULT>(0x80040200u));
        FAIL() << "no exception";
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(e.m_wCode, 0);
    }
}

TEST_F(HostErrorMappingTest, DispatchExceptionFillsTheExceptionRecord) {
    SetVXLErrorOffsetGlobal(1000);
    EXCEPINFO info;
    try {
        ThrowDispatchError(1127);
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(FillExcepInfo(e, &info), DISP_E_EXCEPTION);
    }
    EXPECT_EQ(info.wCode, 2127);
    EXPECT_EQ(vm::com::BstrView(info.bstrDescription), "Must use a setXXXLink function");
    EXPECT_EQ(vm::com::HResultFromExcepInfo(&info), static_cast<HRESULT>(0x80040200u + 2127));
    // The record holds its own copy of the description, which outlives the exception and is
    // released here after the checks.
    vm::com::ClearExcepInfo(&info);
}

}  // namespace
}  // namespace vm::vorn
