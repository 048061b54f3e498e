#pragma once
// The UI thread's component apartment, served by the application's message loop: a call that
// another thread carries to an object of the UI thread (an event of a control, a worker's call
// through a marshalled interface) wakes the loop, which runs it between its other messages, in
// modal loops too. A GUI program that hosts controls keeps one for as long as its loop runs.
#include <memory>

#include "platform/com/Apartment.h"

namespace vm::ui {

class Application;

class LoopApartment {
 public:
  // On the UI thread: opens the thread's apartment and joins it to the application's loop.
  explicit LoopApartment(Application& app);
  // Closes the apartment: calls still queued, and later ones, fail instead of waiting.
  ~LoopApartment();
  LoopApartment(const LoopApartment&) = delete;
  LoopApartment& operator=(const LoopApartment&) = delete;

  const std::shared_ptr<com::Apartment>& Get() const { return m_scope.Get(); }

 private:
  struct Link;
  com::ApartmentScope m_scope;
  std::shared_ptr<Link> m_link;
};

}  // namespace vm::ui
