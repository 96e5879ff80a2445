#include "hostlib/connection_pool.h"

#include <deque>
#include <mutex>
#include <utility>

namespace kor {
namespace {

// A host works with one database; a few idle sessions cover a tool or a test that switches.
constexpr size_t kMaxIdle = 4;

// Modules held in globals may be destroyed after the pool at exit or unload: their sessions
// are then simply closed.
bool pool_alive = false;

struct Pool {
  Pool() { pool_alive = true; }
  ~Pool() { pool_alive = false; }
  std::mutex mutex;
  std::deque<std::pair<std::string, std::unique_ptr<DatabaseSession>>> idle;  // oldest first
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

std::unique_ptr<DatabaseSession> borrow_session(const std::string& connection_string) {
  Pool& p = pool();
  if (!pool_alive) return nullptr;
  std::lock_guard lock(p.mutex);
  for (auto it = p.idle.rbegin(); it != p.idle.rend(); ++it) {
    if (it->first != connection_string) continue;
    auto session = std::move(it->second);
    p.idle.erase(std::next(it).base());
    return session;
  }
  return nullptr;
}

void return_session(const std::string& connection_string, std::unique_ptr<DatabaseSession> session) {
  Pool& p = pool();
  if (!pool_alive) return;  // closed here
  std::unique_ptr<DatabaseSession> oldest;  // closed outside the lock
  {
    std::lock_guard lock(p.mutex);
    p.idle.emplace_back(connection_string, std::move(session));
    if (p.idle.size() > kMaxIdle) {
      oldest = std::move(p.idle.front().second);
      p.idle.pop_front();
    }
  }
}

void close_idle_sessions() {
  decltype(Pool::idle) idle;
  Pool& p = pool();
  if (!pool_alive) return;
  std::lock_guard lock(p.mutex);
  idle.swap(p.idle);
}

}  // namespace kor
