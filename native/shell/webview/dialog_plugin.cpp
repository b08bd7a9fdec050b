/*
 * Offers the page a native chooser for files or folders. The handler builds the dialog from the
 * options, shows it and returns at once; the answer follows later from the dialog's response
 * signal. Between the two, a heap record holds the responder and the dialog, and the signal
 * handler deletes it after answering. Code here must therefore not expect a result when handle
 * returns.
 */
#include "shell/webview/gobject_handle.hpp"
#include "shell/webview/shell_plugins.hpp"

namespace qb::shell::webview {
namespace {

// Lives until the dialog answers, and holds the dialog until then.
struct PendingDialog {
  // Moved in from handle, whose own parameter is gone by the time the user answers.
  Responder respond;
  bool multiple = false;
  GObjectHandle<GtkFileChooserNative> dialog;
};

// A missing key or a value of another type counts as false: {"multiple":"true"} holds a text and
// does not switch the flag on.
bool flag(const Json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

class DialogPlugin : public ShellPlugin {
 public:
  std::string_view name() const override { return "dialog"; }

  // `open` with {"options": {"directory", "multiple", "title", "defaultPath"}}: answers the
  // chosen path, a list of paths when `multiple`, or null when the user cancels.
  bool handle(AppShell& shell, std::string_view label, std::string_view command, const Json& args,
              Responder respond) override {
    if (command != "open") return false;
    // Options may be nested or given directly as the arguments. The contains test must come first,
    // because reading a missing key of a constant JSON object is not allowed.
    const Json& options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    bool directory = flag(options, "directory");
    auto title_it = options.find("title");
    std::string title = title_it != options.end() && title_it->is_string() ? title_it->get<std::string>()
                        : directory                                        ? "Choose a folder"
                                                                           : "Choose a file";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), shell.window(label),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // The record takes over the dialog; the raw pointers dialog and chooser stay usable below
    // because the record keeps it alive.
    auto* pending = new PendingDialog{std::move(respond), flag(options, "multiple"),
                                      GObjectHandle<GtkFileChooserNative>(dialog)};
    gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
    auto path_it = options.find("defaultPath");
    if (path_it != options.end() && path_it->is_string() && !path_it->get_ref<const std::string&>().empty()) {
      gtk_file_chooser_set_current_folder(chooser, path_it->get_ref<const std::string&>().c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The plus sign turns the lambda into a plain function pointer, which the cast needs. It can
    // capture nothing, so its state arrives through data.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* p = static_cast<PendingDialog*>(data);
                       // Every response but accept leaves this null, so closing the dialog answers
                       // like cancelling it.
                       Json answer = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         Json paths = Json::array();
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         for (GSList* f = files; f; f = f->next) {
                           paths.push_back(static_cast<const char*>(f->data));
                         }
                         // The caller owns both list and names; the JSON array already holds
                         // copies.
                         g_slist_free_full(files, g_free);
                         // One chosen file "/a" answers ["/a"] with multiple set and "/a" without
                         // it.
                         if (p->multiple) {
                           answer = std::move(paths);
                         } else if (!paths.empty()) {
                           answer = paths[0];
                         }
                       }
                       p->respond(CommandAnswer::resolve(to_compact(answer)));
                       // Must come after the answer, since the responder is part of the record.
                       delete p;  // and the dialog with it
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return true;
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace qb::shell::webview
