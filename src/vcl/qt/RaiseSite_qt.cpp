// Where exceptions are raised: every throw passes through __cxa_throw,
// which the linker wraps (-Wl,--wrap=__cxa_throw), so that the address of
// the code that raised the last exception is known to the fatal-error box.
// A throw inside a shared library (the C++ run-time's own) is not seen:
// the site is then the last one seen, or none.
#include <dlfcn.h>

#include <cstdint>

#include "vcl/qt/QtBackend.h"

namespace {
void* g_lastRaise = nullptr;
}  // namespace

extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, void* type, void (*destructor)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  g_lastRaise = __builtin_return_address(0);
  __real___cxa_throw(object, type, destructor);
}
}

namespace vclqt {

// The module's file name without its folder, and the offset from the
// module's load address; with nothing seen, "?" and 0.
TRaiseSite TQtToolkit::RaiseSite() {
  TRaiseSite site;
  site.module = "?";
  Dl_info info;
  if (g_lastRaise == nullptr || dladdr(g_lastRaise, &info) == 0 || info.dli_fname == nullptr)
    return site;
  std::string name = info.dli_fname;
  if (name.empty()) name = ExecutablePath();  // the main program, when it has no name here
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  site.module = name;
  site.offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_lastRaise) -
                                           reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  return site;
}

}  // namespace vclqt
