/*
 * Checks a folder's .editorconfig before the EditorConfig library may open it, then asks that
 * library which end_of_line applies to a file.
 */
#include <editorconfig/editorconfig.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>

#include "files/PosixCalls.h"
#include "files/System.h"
#include "tree/EditorConfig.h"

const bool kReadsEditorConfig = true;

namespace {

std::string Lower(std::string s) {
  // The cast keeps bytes above 0x7F out of the negative values that tolower does not take.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEditorConfigLook LookAtEditorConfig(const std::string& folder, std::string& unfit) {
  const std::string path = JoinPath(folder, ".editorconfig");
  struct stat st;
  // Flags 0 follow a link, so a link to a FIFO is judged by its target; a look that fails counts
  // as no file.
  if (files::Posix().fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) return TEditorConfigLook::kNone;
  // Never opened but as a regular file; one put in its place meanwhile is
  // not waited for (O_NONBLOCK).
  if (S_ISREG(st.st_mode)) {
    const int fd =
        files::Posix().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return TEditorConfigLook::kNone;  // the library cannot read it either
    // The type and size checked below are those of what was actually opened. If fstat fails, the
    // mode is cleared, so the file is reported as no regular file.
    if (files::Posix().fstat(fd, &st) != 0) st.st_mode = 0;
    files::Posix().close(fd);
  }
  if (!S_ISREG(st.st_mode)) {
    unfit = path + " is no regular file";
    return TEditorConfigLook::kUnfit;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMostEditorConfig) {
    unfit = path + " is larger than " + std::to_string(kMostEditorConfig >> 20) + " MiB";
    return TEditorConfigLook::kUnfit;
  }
  return TEditorConfigLook::kFile;
}

std::string EditorConfigEndOfLine(const std::string& path, std::string& error) {
  const editorconfig_handle h = editorconfig_handle_init();
  // Without a handle nothing applies, and no error is set.
  if (h == nullptr) return "";
  std::string value;
  // Zero means success; a positive result is the line that could not be parsed; a negative one is
  // an error code with its own message.
  const int failed = editorconfig_parse(path.c_str(), h);
  if (failed == 0) {
    const int n = editorconfig_handle_get_name_value_count(h);
    for (int i = 0; i < n; ++i) {
      const char* name = nullptr;
      const char* v = nullptr;
      editorconfig_handle_get_name_value(h, i, &name, &v);
      // The value is copied before the handle is destroyed, because the strings belong to the
      // handle; of several end_of_line pairs, the last wins.
      if (std::string(name) == "end_of_line") value = v;
    }
  } else if (failed > 0) {
    const char* file = editorconfig_handle_get_err_file(h);
    error = std::string(file != nullptr ? file : ".editorconfig") + ": line " +
            std::to_string(failed) + " cannot be read";
  } else {
    error = editorconfig_get_error_msg(failed);
  }
  editorconfig_handle_destroy(h);
  return Lower(value);
}
