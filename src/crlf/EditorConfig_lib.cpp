/*
 * Looks up the end_of_line property for a path through the EditorConfig core library and returns
 * it in lower case. A parse failure is put into `error`.
 */
#include <editorconfig/editorconfig.h>

#include <cctype>

#include "EditorConfig.h"

const bool kReadsEditorConfig = true;

std::string EditorConfigEndOfLine(const std::string& path, std::string& error) {
  const editorconfig_handle h = editorconfig_handle_init();
  if (h == nullptr) return "";
  std::string value;
  const int failed = editorconfig_parse(path.c_str(), h);
  if (failed == 0) {
    const int n = editorconfig_handle_get_name_value_count(h);
    for (int i = 0; i < n; ++i) {
      const char* name = nullptr;
      const char* v = nullptr;
      editorconfig_handle_get_name_value(h, i, &name, &v);
      // A later pair of the same name overrides an earlier one.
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
  // For example, CRLF becomes crlf.
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}
