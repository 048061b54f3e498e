#include "platform/ui/LoopApartment.h"

#include <mutex>

#include "platform/ui/Application.h"

namespace vm::ui {

// What the wake hook reaches; cut when the apartment goes, since a hook already picked up by a
// calling thread may still run after that.
struct LoopApartment::Link {
  std::mutex mutex;
  Application* app = nullptr;
};

LoopApartment::LoopApartment(Application& app) : m_link(std::make_shared<Link>()) {
  m_link->app = &app;
  std::weak_ptr<com::Apartment> apartment = m_scope.Get();
  m_scope.Get()->SetWakeHook([link = m_link, apartment] {
    std::lock_guard hold(link->mutex);
    if (!link->app) return;
    link->app->Post([apartment] {
      if (auto owner = apartment.lock()) owner->Pump();
    });
  });
}

LoopApartment::~LoopApartment() {
  std::lock_guard hold(m_link->mutex);
  m_link->app = nullptr;
}

}  // namespace vm::ui
