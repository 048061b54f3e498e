/*
 * Turns one request body into a COM call and its reply. HandleRequest decodes the body on the
 * calling thread, closes the link if it is malformed, and gives ServerContext::Submit a closure
 * that makes the call and posts the reply under the same request id. LockServer and requests for
 * an object id the link does not know are answered at once, without Submit. The arguments of an
 * Invoke travel in an InvokeArgs that the decoding thread takes and the calling thread empties and
 * may keep.
 */
#include "ServerRequests.h"

#include "Proxy.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"

namespace vm::com::remote::detail {

namespace {

// The whole reply where only an HRESULT goes back. For an unknown object id that holds for Invoke,
// GetIDsOfNames and Advise too, whose usual replies carry more fields, so the HRESULT has to be
// looked at before the rest.
void SendResult(const std::shared_ptr<Link>& link, std::uint32_t requestId, HRESULT hr) {
  auto w = Link::ReplyMessage(requestId);
  w.I32(hr);
  link->PostReply(w);
}

// The decoded arguments of one Invoke; by-reference arguments point into values.
struct InvokeArgs {
  std::vector<Variant> values;
  // What IDispatch::Invoke gets to see. By-value entries are bitwise copies of values and must not
  // be cleared, or what they own would be released twice.
  std::vector<VARIANT> args;
  // Indexes of the by-reference arguments in ascending order; DoInvoke sends their values back
  // after the call.
  std::vector<std::uint32_t> byRef;
  std::vector<DISPID> named;
};

// Each thread keeps the arguments of the last call it ran, emptied, for the next call it reads: a
// stream of calls decodes into the same vectors without allocating. Kept only while their room is
// that of a few arguments, so a call with thousands gives its memory back when it ends.
constexpr std::size_t kKeptArgs = 16;
thread_local std::shared_ptr<InvokeArgs> t_spareArgs;

std::shared_ptr<InvokeArgs> TakeInvokeArgs() {
  // The move leaves t_spareArgs null, so a request decoded before these arguments come back gets
  // its own.
  if (t_spareArgs) return std::move(t_spareArgs);
  return std::make_shared<InvokeArgs>();
}

// Empties the arguments (their values let go of what they own, small plain arrays kept for the
// next ones) and keeps them for this thread's next call when it has none.
void GiveBackInvokeArgs(const std::shared_ptr<InvokeArgs>& in) {
  // Small plain arrays are kept for the arrays of this thread's next calls.
  for (Variant& value : in->values) {
    // The type must carry VT_ARRAY and no other flag: VT_ARRAY | VT_I4 is 0x2003 and leaves
    // 0x2000, while VT_BYREF added leaves 0x6000. Once the array is kept, VariantInit forgets it
    // without freeing it, so that the clear below cannot destroy it.
    if ((value.vt & ~VT_TYPEMASK) == VT_ARRAY && KeepDecodedArray(value.parray)) VariantInit(&value);
  }
  in->values.clear();
  in->args.clear();
  in->byRef.clear();
  in->named.clear();
  // clear leaves the capacity alone, so a call with 17 arguments still shows here as room for at
  // least 17 and is not kept.
  if (t_spareArgs || in->values.capacity() > kKeptArgs || in->named.capacity() > kKeptArgs) return;
  t_spareArgs = in;
}

// Expects out to be empty, since byRef and named are appended to. On false it may be half filled;
// the caller gives it back all the same.
bool ReadInvokeArgs(ipc::WireReader& r, Link& link, InvokeArgs* out) {
  const std::uint32_t count = r.U32();
  if (r.Failed() || count > proto::kMaxArgs) return false;
  // Both vectors get their final size before the loop: growing values later would move its
  // elements and leave the by-reference pointers dangling. The count was checked first, so a huge
  // number in a short body allocates nothing.
  out->values.resize(count);
  out->args.resize(count);
  // The arguments may take in memory no more than a whole frame.
  DecodeBudget budget(link.MaxFrame());
  for (std::uint32_t i = 0; i < count; ++i) {
    VARTYPE wire = 0;
    if (!ReadVariant(r, &out->values[i], &wire, link, budget)) return false;
    VARIANT& arg = out->args[i];
    VariantInit(&arg);
    if (!(wire & VT_BYREF)) {
      arg = out->values[i];  // a view; values owns it
      continue;
    }
    // The member writes through this pointer into values[i]. VT_BYREF | VT_I4 points at the number
    // inside the element, whereas VT_BYREF | VT_VARIANT needs a complete VARIANT and so gets the
    // element itself.
    arg.vt = wire;
    if ((wire & ~VT_BYREF) == VT_VARIANT)
      arg.pvarVal = &out->values[i];
    else
      arg.byref = &out->values[i].llVal;  // every value type lives at the start of the union
    out->byRef.push_back(i);
  }
  const std::uint32_t named = r.U32();
  if (r.Failed() || named > count) return false;
  for (std::uint32_t i = 0; i < named; ++i) out->named.push_back(r.I32());
  return !r.Failed();
}

// Posts one reply with the same order of fields whether the call succeeds or fails. An object
// without IDispatch answers with the HRESULT of the QueryInterface and its by-reference values as
// they came.
void DoInvoke(const std::shared_ptr<Link>& link, std::uint32_t requestId, const ComPtr<IUnknown>& object, DISPID id,
              LCID lcid, WORD flags, bool wantResult, InvokeArgs& in) {
  // The error object belongs to the thread, which may have run other calls before; a stale one
  // must not pass for this call's.
  SetErrorInfo(0, nullptr);
  ComPtr<IDispatch> dispatch;
  HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddress());
  Variant result;
  EXCEPINFO info{};
  UINT argErr = 0;
  if (SUCCEEDED(hr)) {
    DISPPARAMS params{in.args.empty() ? nullptr : in.args.data(), in.named.empty() ? nullptr : in.named.data(),
                      static_cast<UINT>(in.args.size()), static_cast<UINT>(in.named.size())};
    hr = dispatch->Invoke(id, IID_NULL, lcid, flags, &params, wantResult ? &result : nullptr, &info, &argErr);
    // The member may have changed what a by-value view pointed at only through by-reference
    // arguments; the views are dropped without clearing (values owns everything).
  }
  auto w = Link::ReplyMessage(requestId);
  w.I32(hr);
  w.U8(wantResult ? 1 : 0);
  // The flag just written promises a value, so one that cannot be written is replaced by an empty
  // one; hr stays what the member returned.
  if (wantResult && FAILED(WriteVariant(w, result, *link))) {
    Variant empty;
    WriteVariant(w, empty, *link);
  }
  w.U32(static_cast<std::uint32_t>(in.byRef.size()));
  // With arguments 0 and 2 by reference, the reply holds the count 2, then 0 and its value, then 2
  // and its value.
  for (const std::uint32_t index : in.byRef) {
    w.U32(index);
    if (FAILED(WriteVariant(w, in.values[index], *link))) {
      Variant empty;
      WriteVariant(w, empty, *link);
    }
  }
  if (hr == DISP_E_EXCEPTION) {
    // A member may put off filling in the exception's texts until they are wanted, so this has to
    // run before they are read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    w.U8(1);
    w.U16(info.wCode);
    w.I32(info.scode);
    w.Text(BstrView(info.bstrSource));
    w.Text(BstrView(info.bstrDescription));
    w.Text(BstrView(info.bstrHelpFile));
    w.U32(info.dwHelpContext);
  } else {
    w.U8(0);
  }
  ClearExcepInfo(&info);
  w.U32(argErr);
  WriteErrorInfo(w, hr);
  link->PostReply(w);
}

}  // namespace

void HandleRequest(ServerContext& context, const std::shared_ptr<Link>& link, proto::Kind kind, std::uint32_t requestId,
                   ipc::WireReader& r) {
  auto refuse = [&] { link->Close(ipc::CloseReason::Malformed); };
  if (kind == proto::Kind::CreateObject) {
    const CLSID clsid = ReadGuid(r);
    const IID iid = ReadGuid(r);
    if (!r.AtEnd()) return refuse();
    // context is captured by reference and must outlive the work; the rest is captured by value,
    // as r and these locals may be gone when it runs.
    context.Submit(link, [&context, link, requestId, clsid, iid] {
      ComPtr<IUnknown> object;
      HRESULT hr = context.CreateObject(clsid, iid, object.ReleaseAndGetVoidAddress());
      auto w = Link::ReplyMessage(requestId);
      w.I32(hr);
      link->WriteRef(w, SUCCEEDED(hr) ? object.Get() : nullptr, IID_IUnknown);
      link->PostReply(w);
    });
    return;
  }

  if (kind == proto::Kind::LockServer) {
    const std::uint8_t lock = r.U8();
    if (!r.AtEnd() || lock > 1) return refuse();
    // Done on this thread, so the lock has been taken or given back before HandleRequest returns.
    SendResult(link, requestId, context.LockServer(*link, lock != 0));
    return;
  }

  const std::uint32_t objectId = r.U32();
  if (r.Failed()) return refuse();
  // A null object is reported only after the rest of the body has been checked, so a malformed
  // request closes the link even when its object is gone.
  ComPtr<IUnknown> object = link->FindExport(objectId);

  switch (kind) {
    case proto::Kind::QueryInterface:
    case proto::Kind::SupportsErrorInfo: {
      const IID iid = ReadGuid(r);
      if (!r.AtEnd()) return refuse();
      if (!object) return SendResult(link, requestId, CO_E_OBJNOTCONNECTED);
      context.Submit(link, [link, requestId, object, iid, kind] {
        HRESULT hr;
        if (kind == proto::Kind::QueryInterface) {
          ComPtr<IUnknown> answer;
          // Only the HRESULT travels back; the interface itself is released at the end of this
          // block.
          hr = object->QueryInterface(iid, answer.ReleaseAndGetVoidAddress());
        } else {
          ComPtr<ISupportErrorInfo> support;
          hr = object->QueryInterface(IID_ISupportErrorInfo, support.ReleaseAndGetVoidAddress());
          if (SUCCEEDED(hr)) hr = support->InterfaceSupportsErrorInfo(iid);
        }
        SendResult(link, requestId, hr);
      });
      return;
    }
    case proto::Kind::GetIDsOfNames: {
      const LCID lcid = r.U32();
      const std::uint32_t count = r.U32();
      if (r.Failed() || count > proto::kMaxArgs) return refuse();
      std::vector<std::string> names;
      for (std::uint32_t i = 0; i < count; ++i) names.push_back(r.Text());
      if (!r.AtEnd()) return refuse();
      if (!object) return SendResult(link, requestId, CO_E_OBJNOTCONNECTED);
      context.Submit(link, [link, requestId, object, lcid, names = std::move(names)]() mutable {
        std::vector<LPOLESTR> pointers;
        for (auto& name : names) pointers.push_back(name.data());
        // Names the object leaves unset, or all of them when it has no IDispatch, go back as
        // DISPID_UNKNOWN; the reply has one id per name either way.
        std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
        ComPtr<IDispatch> dispatch;
        HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddress());
        if (SUCCEEDED(hr))
          hr = dispatch->GetIDsOfNames(IID_NULL, pointers.data(), static_cast<UINT>(pointers.size()), lcid, ids.data());
        auto w = Link::ReplyMessage(requestId);
        w.I32(hr);
        w.U32(static_cast<std::uint32_t>(ids.size()));
        for (DISPID id : ids) w.I32(id);
        link->PostReply(w);
      });
      return;
    }
    case proto::Kind::Invoke: {
      const DISPID id = r.I32();
      const LCID lcid = r.U32();
      const WORD flags = r.U16();
      auto in = TakeInvokeArgs();
      if (!ReadInvokeArgs(r, *link, in.get())) {
        GiveBackInvokeArgs(in);
        return refuse();
      }
      const bool wantResult = r.U8() != 0;
      if (!r.AtEnd()) {
        GiveBackInvokeArgs(in);
        return refuse();
      }
      if (!object) {
        GiveBackInvokeArgs(in);
        return SendResult(link, requestId, CO_E_OBJNOTCONNECTED);
      }
      context.Submit(link, [link, requestId, object, id, lcid, flags, wantResult, in] {
        {
          CallingClientScope caller(link);
          DoInvoke(link, requestId, object, id, lcid, flags, wantResult, *in);
        }
        // Runs after the reply is posted and on the thread that made the call, so that thread gets
        // the spare, not necessarily the one that decoded it.
        GiveBackInvokeArgs(in);
      });
      return;
    }
    case proto::Kind::Advise:
    case proto::Kind::Unadvise: {
      const IID iid = ReadGuid(r);
      ComPtr<IUnknown> sink;
      DWORD cookie = 0;
      // After the interface id, Advise carries a reference to the sink and Unadvise the cookie.
      // The closure holds the sink until the call has run.
      if (kind == proto::Kind::Advise) {
        if (!link->ReadRef(r, IID_IUnknown, sink.ReleaseAndGetAddressOf())) return refuse();
      } else {
        cookie = r.U32();
      }
      if (!r.AtEnd()) return refuse();
      if (!object) return SendResult(link, requestId, CO_E_OBJNOTCONNECTED);
      context.Submit(link, [link, requestId, object, iid, sink, cookie, kind] {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, container.ReleaseAndGetVoidAddress());
        if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(iid, point.ReleaseAndGetAddressOf());
        DWORD answer = 0;
        if (SUCCEEDED(hr)) hr = kind == proto::Kind::Advise ? point->Advise(sink.Get(), &answer) : point->Unadvise(cookie);
        auto w = Link::ReplyMessage(requestId);
        w.I32(hr);
        if (kind == proto::Kind::Advise) w.U32(answer);
        link->PostReply(w);
      });
      return;
    }
    default:
      return refuse();
  }
}

}  // namespace vm::com::remote::detail
