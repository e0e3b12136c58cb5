/*
 * Keeps a doubly linked list of TListedTemporary entries headed by gFirst, each new one pushed at
 * the front. Every change and walk takes gMutex, and `listed` makes registering or forgetting
 * twice do nothing; FirstTemporary alone reads the head without the lock.
 */
#include "files/Temporaries.h"

#include <mutex>

namespace files {
namespace {

std::mutex gMutex;
TListedTemporary* gFirst = nullptr;

}  // namespace

void RegisterTemporary(TListedTemporary& temporary) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (temporary.listed) return;
  temporary.prev = nullptr;
  temporary.next = gFirst;
  if (gFirst != nullptr) gFirst->prev = &temporary;
  gFirst = &temporary;
  temporary.listed = true;
}

void ForgetTemporary(TListedTemporary& temporary) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!temporary.listed) return;
  (temporary.prev != nullptr ? temporary.prev->next : gFirst) = temporary.next;
  if (temporary.next != nullptr) temporary.next->prev = temporary.prev;
  temporary.listed = false;
}

bool AnyTemporary(const std::function<bool(TListedTemporary&)>& found) {
  std::lock_guard<std::mutex> lock(gMutex);
  // `found` runs with gMutex held, so it must not register or forget an entry: std::mutex does not
  // allow a second lock by the same thread.
  for (TListedTemporary* t = gFirst; t != nullptr; t = t->next)
    if (found(*t)) return true;
  return false;
}

void ForEachTemporary(const std::function<void(TListedTemporary&)>& each) {
  AnyTemporary([&](TListedTemporary& t) {
    each(t);
    return false;
  });
}

TListedTemporary* FirstTemporary() { return gFirst; }

}  // namespace files
