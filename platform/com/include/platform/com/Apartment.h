// Calls carried to the thread that owns an object. An owner thread opens an Apartment; other
// threads run work on it with Run, which blocks until the owner has run it. The owner runs
// queued calls whenever it pumps (Pump, PumpUntil, or its message loop through the wake hook),
// and also while it waits in a Run of its own on another apartment, so two owners calling
// each other do not deadlock. Closing the apartment (or the owner's ApartmentScope ending)
// fails every queued and later call with RPC_E_DISCONNECTED, so no caller waits for an owner
// that is gone.
#pragma once

#include "platform/com/Dispatch.h"

#include <functional>
#include <memory>

namespace vm::com {

class Apartment : public std::enable_shared_from_this<Apartment> {
 public:
  // An apartment owned by the calling thread; it becomes the thread's current apartment.
  static std::shared_ptr<Apartment> Open();
  // The calling thread's current apartment, or null.
  static std::shared_ptr<Apartment> Current();

  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment();

  bool IsOwnerThread() const;
  bool IsClosed() const;

  // Runs work on the owner thread and returns its result; on the owner thread runs it at once.
  // RPC_E_DISCONNECTED when the apartment is closed before the work starts; RPC_E_SERVERFAULT
  // when the work throws.
  HRESULT Run(std::function<HRESULT()> work);

  // Owner thread: runs the calls queued now; returns how many ran.
  std::size_t Pump();
  // Owner thread: runs calls as they come until done() is true (checked after each call and
  // after each Wake) or the apartment closes.
  void PumpUntil(const std::function<bool()>& done);
  // Wakes PumpUntil so it checks its condition again.
  void Wake();
  // Called on the caller's thread each time a call is queued (a message loop posts itself a
  // Pump). Set before other threads call in.
  void SetWakeHook(std::function<void()> hook);

  // Fails queued calls and refuses new ones; the owner thread also leaves its current apartment.
  void Close();

 private:
  struct Impl;
  explicit Apartment(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Opens an apartment for the calling thread and closes it at the end of the scope.
class ApartmentScope {
 public:
  ApartmentScope() : m_apartment(Apartment::Open()) {}
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;
  ~ApartmentScope() { m_apartment->Close(); }
  const std::shared_ptr<Apartment>& Get() const { return m_apartment; }

 private:
  std::shared_ptr<Apartment> m_apartment;
};

// A dispatch interface usable from any thread: each call runs on the owner thread of the
// object. extraIid, when given, is a dispatch interface identifier the proxy also answers.
HRESULT MarshalDispatch(IDispatch* object, const std::shared_ptr<Apartment>& owner, IDispatch** proxy,
                        const IID* extraIid = nullptr);

}  // namespace vm::com
