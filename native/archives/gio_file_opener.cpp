/*
 * Turns a path into a file URI and has GIO launch the default application for it. A GLib error's
 * message is copied before the error is freed.
 */
#include <gio/gio.h>

#include "archives/file_opener.hpp"

namespace qb::archives {

Status GioFileOpener::open(const std::string& path) {
  GError* error = nullptr;
  // GLib accepts only absolute paths here.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "the path cannot be written as a URI";
    g_clear_error(&error);
    return fail(text);
  }
  const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!launched) {
    std::string text = error ? error->message : "no application opens this file";
    g_clear_error(&error);
    return fail(text);
  }
  return {};
}

}  // namespace qb::archives
