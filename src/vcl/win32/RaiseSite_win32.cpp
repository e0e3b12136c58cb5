// Where exceptions are raised: every throw passes through __cxa_throw,
// which the linker wraps (-Wl,--wrap=__cxa_throw), so that the address of
// the code that raised the last exception is known to the fatal-error box.
#include "rtl/WideText.h"
#include "vcl/win32/User32Calls.h"
#include "vcl/win32/Win32Backend.h"

namespace {
void* g_lastRaise = nullptr;
}  // namespace

extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, void* type, void* destructor);

[[noreturn]] void __wrap___cxa_throw(void* object, void* type, void* destructor) {
  g_lastRaise = __builtin_return_address(0);
  __real___cxa_throw(object, type, destructor);
}
}

namespace vclwin {

TRaiseSite TWin32Toolkit::RaiseSite() {
  HMODULE module = nullptr;
  if (g_lastRaise == nullptr ||
      !GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(g_lastRaise), &module))
    module = GetModuleHandleA(nullptr);
  wchar_t path[MAX_PATH] = {};
  const DWORD n = User32().GetModuleFileNameW(module, path, MAX_PATH);
  std::string name = TextOfWide(std::wstring_view(path, n < MAX_PATH ? n : 0));
  const std::size_t slash = name.find_last_of('\\');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  TRaiseSite site;
  site.module = name;
  if (g_lastRaise != nullptr)
    site.offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_lastRaise) -
                                             reinterpret_cast<std::uintptr_t>(module));
  return site;
}

}  // namespace vclwin
