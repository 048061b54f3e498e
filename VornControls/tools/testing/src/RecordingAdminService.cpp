/*
 * Stands in for the administration server: while a RecordingAdminService lives, COM creates its
 * recording objects for CLSID_ZLVAdmin. The service, its factory and the admin objects share one
 * State, where the test's setters and readers meet the COM calls under one lock. A call is
 * recorded first and then answered from the scripted result. A move also renames the file on disk,
 * and an ini entry is written only when the test has asked for it.
 */
#include "VornControls/tools/testing/RecordingAdminService.h"

#include <filesystem>
#include <system_error>

#include "VornControls/tools/AdminInterface.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Unknown.h"
#include "platform/profile/PrivateProfile.h"

namespace vm::vorn::testing {

// Held by shared_ptr in the service, the factory and each admin object, so a client that still
// holds an admin object after the service is destroyed keeps recording into live memory.
struct RecordingAdminService::State {
    mutable std::mutex lock;
    bool refuse = false;
    // One entry is used up per MoveFile call, front first; a zero entry stands for a move that
    // goes through.
    std::deque<LONG> moveResults;
    LONG result = 0;
    bool writeIni = false;
    std::vector<AdminCall> calls;

    // Returns the result under the same lock as the push, so a concurrent SetResult falls either
    // before or after the whole call.
    LONG Record(std::string operation, std::vector<std::string> args) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back({std::move(operation), std::move(args)});
        return result;
    }
};

namespace recording_detail {

std::string Text(BSTR text) { return std::string(com::BstrView(text)); }

class AdminObject final : public com::ComObject<AdminObject, IZLVAdmin> {
public:
    explicit AdminObject(std::shared_ptr<RecordingAdminService::State> state) : m_state(std::move(state)) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT RegisterFile(BSTR path, LONG* result) override {
        *result = m_state->Record("register", {Text(path)});
        return S_OK;
    }
    // Ignores the result set with SetResult: moves follow their own queue. After FailNextMoves({5,
    // 0}) the first move answers 5 and leaves the file alone, the second takes the 0 and renames,
    // and later ones find the queue empty and rename too.
    HRESULT MoveFile(BSTR source, BSTR destination, LONG* result) override {
        m_state->Record("move", {Text(source), Text(destination)});
        {
            // Record has already released this mutex, which is not recursive, so the two locked
            // steps must stay one after the other and not be nested.
            std::lock_guard<std::mutex> hold(m_state->lock);
            if (!m_state->moveResults.empty()) {
                *result = m_state->moveResults.front();
                m_state->moveResults.pop_front();
                if (*result != 0) return S_OK;
            }
        }
        std::error_code error;
        // The error_code overload does not throw, so a failed rename reaches the caller as result
        // 2 with S_OK.
        std::filesystem::rename(Text(source), Text(destination), error);
        *result = error ? 2 : 0;
        return S_OK;
    }
    HRESULT WriteIniEntry(BSTR iniPath, BSTR section, BSTR key, BSTR value, LONG* result) override {
        *result = m_state->Record("ini", {Text(iniPath), Text(section), Text(key), Text(value)});
        bool write = false;
        {
            std::lock_guard<std::mutex> hold(m_state->lock);
            write = m_state->writeIni;
        }
        // A scripted failure wins and nothing is written. With result 0 and writing switched on, a
        // failed write turns the answer into 5.
        if (*result == 0 && write && !profile::WriteProfileString(Text(iniPath), Text(section), Text(key), Text(value)))
            *result = 5;
        return S_OK;
    }
    HRESULT PathOperation(BSTR path, LONG* result) override {
        *result = m_state->Record("path", {Text(path)});
        return S_OK;
    }

private:
    std::shared_ptr<RecordingAdminService::State> m_state;
};

class Factory final : public com::ComObject<Factory, IClassFactory> {
public:
    explicit Factory(std::shared_ptr<RecordingAdminService::State> state) : m_state(std::move(state)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        {
            // The flag is read at each creation, so refusing connections does not affect admin
            // objects already handed out.
            std::lock_guard<std::mutex> hold(m_state->lock);
            if (m_state->refuse) return E_ACCESSDENIED;
        }
        com::ComPtr<AdminObject> object = com::MakeObject<AdminObject>(m_state);
        // QueryInterface takes the caller's own reference; the local pointer drops its reference
        // on return.
        return object->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::shared_ptr<RecordingAdminService::State> m_state;
};

}  // namespace recording_detail

RecordingAdminService::RecordingAdminService() : m_state(std::make_shared<State>()) {
    // The class table keeps its own reference to the factory, so the local pointer may go out of
    // scope here.
    com::ComPtr<recording_detail::Factory> factory = com::MakeObject<recording_detail::Factory>(m_state);
    CoRegisterClassObject(CLSID_ZLVAdmin, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
}

RecordingAdminService::~RecordingAdminService() { CoRevokeClassObject(m_cookie); }

void RecordingAdminService::RefuseConnections(bool refuse) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->refuse = refuse;
}

void RecordingAdminService::FailNextMoves(std::vector<LONG> results) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    // Replaces the results still queued from an earlier call instead of adding to them.
    m_state->moveResults.assign(results.begin(), results.end());
}

void RecordingAdminService::WriteIniFiles(bool write) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->writeIni = write;
}

void RecordingAdminService::SetResult(LONG result) {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->result = result;
}

std::vector<AdminCall> RecordingAdminService::Calls() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->calls;
}

std::vector<std::string> RecordingAdminService::Registered() const {
    std::vector<std::string> paths;
    // Works on the copy that Calls returns, so the lock is not held while filtering. RegisterFile
    // records exactly one argument, which is why at(0) does not throw.
    for (const AdminCall& call : Calls())
        if (call.operation == "register") paths.push_back(call.args.at(0));
    return paths;
}

}  // namespace vm::vorn::testing
