// The thread's scope of reads not logged one by one.
#include "VELDMARK/controller/UnloggedReads.h"

namespace veld {

namespace {
thread_local bool t_unlogged = false;
}  // namespace

UnloggedReads::UnloggedReads() : m_outer(t_unlogged) { t_unlogged = true; }

UnloggedReads::~UnloggedReads() { t_unlogged = m_outer; }

bool UnloggedReads::Active() { return t_unlogged; }

}  // namespace veld
