/*
 * Offers one file as a GTK drag and reports through a callback whether it was dropped. start
 * allocates a record, connects three handlers on the main window with it and begins the drag. GTK
 * then calls back for the data, for a failure and for the end, and the end handler frees the
 * record before it reports. If the drag cannot begin, start cleans up and reports the error
 * itself.
 */
#include "shell/webview/gtk_file_drag.hpp"

#include <gtk/gtk.h>

#include "shell/webview/app_shell.hpp"
#include "shell/webview/drag_preview_image.hpp"

namespace qb::shell::webview {
namespace {

// One drag in flight: the source widget's handlers answer only for its own context and are
// removed when it ends.
struct ActiveDrag {
  GtkWidget* widget = nullptr;
  GdkDragContext* context = nullptr;
  std::string uri;
  archives::FileDragSource::Finished finished;
  gulong data_get = 0;
  gulong failed_handler = 0;
  gulong end = 0;
  bool failed = false;

  void disconnect() {
    g_signal_handler_disconnect(widget, data_get);
    g_signal_handler_disconnect(widget, failed_handler);
    g_signal_handler_disconnect(widget, end);
  }
};

// Returns a reference the caller must give back, or null when the bytes do not decode as PNG.
GdkPixbuf* pixbuf_from_png(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so an extra reference is needed to outlive the unref
    // of the loader below.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

void on_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* drag = static_cast<ActiveDrag*>(user);
  // The signal belongs to the whole window, so a drag with another context can arrive here too.
  if (context != drag->context) return;
  gchar* uris[] = {drag->uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

// A cancel, a refusal or a drop where nobody takes it.
gboolean on_failed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer user) {
  auto* drag = static_cast<ActiveDrag*>(user);
  // The failure is only noted here; on_end reads the flag and reports. Returning FALSE leaves
  // GTK's own handling of the failed drag in place.
  if (context == drag->context) drag->failed = true;
  return FALSE;
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer user) {
  auto* drag = static_cast<ActiveDrag*>(user);
  if (context != drag->context) return;
  // GDK's own flag only means something once a drop took place.
  const bool dropped = !drag->failed && gdk_drag_drop_succeeded(context);
  // The handlers hold the record as their user data, so they go before it is deleted.
  drag->disconnect();
  // The callback is moved out because it runs last, after the record and both references are gone.
  auto finished = std::move(drag->finished);
  g_object_unref(drag->context);
  g_object_unref(drag->widget);
  delete drag;
  finished(dropped);
}

}  // namespace

void GtkFileDrag::start(const std::string& path, Finished finished) {
  GtkWindow* window = shell_->window("main");
  if (!window) {
    finished(fail("no main window"));
    return;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "the path cannot be written as a URI";
    g_clear_error(&error);
    finished(fail("drag: " + text));
    return;
  }

  auto* drag = new ActiveDrag;
  // This reference keeps the window object valid until the handlers have been disconnected.
  drag->widget = GTK_WIDGET(g_object_ref(window));
  drag->uri = uri;
  g_free(uri);
  drag->finished = std::move(finished);
  drag->data_get = g_signal_connect(drag->widget, "drag-data-get", G_CALLBACK(on_data_get), drag);
  drag->failed_handler = g_signal_connect(drag->widget, "drag-failed", G_CALLBACK(on_failed), drag);
  drag->end = g_signal_connect(drag->widget, "drag-end", G_CALLBACK(on_end), drag);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  // The page asks while its button is held: the drag follows the pointer from where it is.
  GdkEvent* event = gtk_get_current_event();
  // Button 1 is the one held, and -1, -1 tells GTK to start from the pointer's current place.
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(drag->widget, targets, GDK_ACTION_COPY, 1, event, -1, -1);
  if (event) gdk_event_free(event);
  gtk_target_list_unref(targets);
  if (!context) {
    drag->disconnect();
    auto failed = std::move(drag->finished);
    g_object_unref(drag->widget);
    delete drag;
    failed(fail("drag: the pointer could not be grabbed"));
    return;
  }
  // Our own reference keeps the context valid for the comparisons in the handlers; on_end gives it
  // back.
  drag->context = GDK_DRAG_CONTEXT(g_object_ref(context));

  // Without a picture the drag goes on with GTK's default icon.
  if (GdkPixbuf* icon = pixbuf_from_png(drag_preview_image(path))) {
    // The hot spot is the middle of the picture: 96 by 64 pixels are held at 48, 32.
    gtk_drag_set_icon_pixbuf(context, icon, gdk_pixbuf_get_width(icon) / 2, gdk_pixbuf_get_height(icon) / 2);
    g_object_unref(icon);
  }
}

}  // namespace qb::shell::webview
