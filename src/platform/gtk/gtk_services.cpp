/*
 * Implements the notifier, folder picker and URL opener on libnotify, GTK and GIO. The notifier
 * starts libnotify lazily under a process-wide lock and escapes the body only for a server that
 * renders markup. The picker shows a modal native chooser and reports the chosen paths through a
 * heap-held callback when the dialog answers.
 */
#include "platform/gtk/gtk_services.hpp"

#include <libnotify/notify.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace quellmir::platform::gtk {

namespace {

// Frees the server's capability list and its strings before returning, so only the flag leaves.
bool server_takes_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* c = caps; c; c = c->next)
        if (c->data && std::string_view(static_cast<const char*>(c->data)) == "body-markup") markup = true;
    g_list_free_full(caps, g_free);
    return markup;
}

} // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string app_name, std::string icon)
    : m_app_name(std::move(app_name)), m_icon(std::move(icon)) {}

Status LibnotifyNotifier::notify(const std::string& title, const std::string& body) {
    static std::mutex mutex; // libnotify keeps global state
    std::lock_guard lock(mutex);
    // A failed init is tried again on the next call.
    if (!notify_is_initted() && !notify_init(m_app_name.c_str())) return fail("desktop notifications are not available");
    // A server that reads the body as markup gets log text escaped; any other shows the body as it is, so
    // an escape would show up as "&apos;". Asked each time: the desktop may have started another server.
    const bool markup = server_takes_markup();
    // escaped stays null without markup; g_free ignores null, so the single free below serves both
    // branches.
    char* escaped = markup ? g_markup_escape_text(body.c_str(), gssize(body.size())) : nullptr;
    NotifyNotification* n =
        notify_notification_new(title.c_str(), markup ? escaped : body.c_str(), m_icon.empty() ? nullptr : m_icon.c_str());
    g_free(escaped);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) {
        // The message is copied into the returned text before the GError is cleared.
        std::string text = std::string("cannot show the notification: ") + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return fail(text);
    }
    return ok_status();
}

void NativeFolderPicker::pick(const PickOptions& options, std::function<void(Result<std::vector<std::string>>)> done) {
    GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = options.title.value_or(options.directory ? "Choose a folder" : "Choose a file");
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), m_parent ? m_parent() : nullptr, action, "_Select", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (options.default_path) gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The callback must outlive pick: it goes to the heap, and the response handler takes it back
    // through unique_ptr and deletes it after the call.
    auto* callback = new std::function<void(Result<std::vector<std::string>>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::vector<std::string>>)>> cb(
            static_cast<std::function<void(Result<std::vector<std::string>>)>*>(data));
        std::vector<std::string> chosen;
        // Any other response, such as cancel or a closed dialog, yields an empty list.
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
            for (GSList* f = files; f; f = f->next) {
                // Each name is copied before its GLib buffer is freed; the list itself is freed
                // after the loop.
                chosen.emplace_back(static_cast<char*>(f->data));
                g_free(f->data);
            }
            g_slist_free(files);
        }
        // The handler releases the dialog created in pick; it is not used after this.
        g_object_unref(d);
        (*cb)(std::move(chosen));
    }), callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Status GioUrlOpener::open_url(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = std::string("cannot open ") + url + ": " + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return fail(text);
    }
    return ok_status();
}

} // namespace quellmir::platform::gtk
