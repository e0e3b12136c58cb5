// The registry of the temporary files of the conversions under way, which
// an interrupt's handler removes. Any thread registers and forgets one
// (among threads under a mutex); what a file is, and how it goes, is the
// OS's own: its entry derives from TListedTemporary.
#pragma once

#include <functional>

namespace files {

struct TListedTemporary {
  TListedTemporary* prev = nullptr;
  TListedTemporary* next = nullptr;
  bool listed = false;
};

// Each does nothing where the file is registered already, or forgotten.
void RegisterTemporary(TListedTemporary& temporary);
void ForgetTemporary(TListedTemporary& temporary);

// Whether `found` holds for one registered now: asked of each in turn,
// under the mutex, until it does.
bool AnyTemporary(const std::function<bool(TListedTemporary&)>& found);
// Every one registered, under the mutex.
void ForEachTemporary(const std::function<void(TListedTemporary&)>& each);
// The first one registered, the others after it by `next`: for a signal's
// handler, which may take no lock, once no thread changes the registry.
TListedTemporary* FirstTemporary();

}  // namespace files
