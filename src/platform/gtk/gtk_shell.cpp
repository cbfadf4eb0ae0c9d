/*
 * Hosts the app's web pages in GTK windows and serves them from the app scheme. `Impl` holds the
 * shared WebKit context, scripts, settings and the windows keyed by label. Requests on the scheme
 * are split two ways: page assets are decoded from the bundled table, and command calls are
 * checked, have their bodies read in chunks and are dispatched to the command registry, whose
 * answer becomes the response. Queued events are posted to the main loop and run as scripts in
 * every page. `run()` drives the GTK loop, then joins background work, sets `m_closing` and waits
 * a bounded time for storage before returning the exit code.
 */
#include "platform/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/gtk/piece_stream.hpp"
#include "platform/unix/render_node.hpp"
#include "shell/ipc.hpp"
#include "shell/page_crashes.hpp"
#include "shell/page_script.hpp"

namespace quellmir::platform::gtk {
namespace {

constexpr char kAppPrefix[] = "quellmir://localhost/";
// How long the end of the program waits for the pages' storage to be written.
constexpr std::chrono::milliseconds kStoreWait{3000};

// A null URI counts as foreign, so callers can pass a WebKit getter's result unchecked.
bool is_app_uri(const char* uri) { return uri && std::string_view(uri).starts_with(kAppPrefix); }

// Owns a GObject reference; copyable so it can ride inside std::function.
template <class T>
std::shared_ptr<T> hold(T* object) {
    // Adds a reference of its own, so the caller keeps theirs; the last copy of the pointer drops
    // this one.
    g_object_ref(object);
    return std::shared_ptr<T>(object, [](T* o) { g_object_unref(o); });
}

// Returning G_SOURCE_REMOVE makes each posted task run once; its heap std::function is freed
// afterwards by `free_task`, the source's destroy notify.
gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

struct GtkShell::Impl {
    // One open window: its top-level widget, the web view inside it and the crash record that
    // decides whether a dead page is reloaded.
    struct Window {
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
        std::shared_ptr<shell::PageCrashes> crashes = std::make_shared<shell::PageCrashes>();
    };
    // Signal data of one window; freed with the window.
    struct WindowTag {
        // Both signal handlers of a window share one tag, which the window owns through its object
        // data.
        GtkShell* shell;
        std::string label;
    };

    GtkShell& shell;
    // The secret the page script carries and every command call must echo in its token header.
    std::string token = shell::make_launch_token();
    WebKitWebsiteDataManager* data_manager = nullptr;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitSettings* settings = nullptr;
    // The transparent comparator lets lookups take a std::string_view without building a
    // std::string.
    std::map<std::string, Window, std::less<>> windows;

    explicit Impl(GtkShell& s) : shell(s) {}

    ~Impl() {
        destroy_windows();
        g_clear_object(&settings);
        g_clear_object(&content);
        g_clear_object(&web_context);
        g_clear_object(&data_manager);
    }

    void destroy_windows() {
        // A moved-from map is valid but unspecified, so the clear makes sure the member is empty
        // while the old entries are destroyed.
        auto open = std::move(windows);
        windows.clear();
        for (auto& [label, w] : open) {
            // Unhooking `on_destroy` first keeps teardown from editing the map and from posting
            // the last-window-gone handler.
            g_signal_handlers_disconnect_matched(w.window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)&Impl::on_destroy, nullptr);
            gtk_widget_destroy(w.window);
        }
    }

    // WebKit's helper processes write a page's last local storage changes to disk a moment later, and
    // lose them when ended with the program (a sandbox or a closing session does): a sign-in or a
    // setting changed just before Quit would be gone at the next start. Closing the pages lets the
    // helper store their changes; its answer to a storage request queued behind them says it has.
    // Bounded, so a stuck helper cannot hold the exit.
    void close_pages_and_store() {
        // Closing the pages first is what queues their storage writes ahead of the fetch below.
        destroy_windows();
        if (!data_manager) return;
        // The flag is shared because the fetch callback can run after this function has returned,
        // when the wait ends on the timeout.
        auto answered = std::make_shared<bool>(false);
        webkit_website_data_manager_fetch(
            data_manager, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes over the heap copy of the flag, so it is freed however the callback ends.
                std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
                GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                // The fetched records are not needed; only the arrival of an answer matters.
                g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                **flag = true;
            },
            new std::shared_ptr<bool>(answered));
        auto timed_out = std::make_shared<bool>(false);
        guint timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(kStoreWait.count()),
            [](gpointer data) {
                **static_cast<std::shared_ptr<bool>*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<bool>(timed_out), [](gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); });
        while (!*answered && !*timed_out) g_main_context_iteration(nullptr, TRUE);
        // After the timeout fired its source has already removed itself, so only a live timer is
        // removed.
        if (!*timed_out) g_source_remove(timer);
    }

    void setup(const ShellPaths& paths) {
        std::string data = paths.data_dir + "/webview";
        std::string cache = paths.cache_dir + "/webview";
        // Web storage goes under `<data_dir>/webview` and cache under `<cache_dir>/webview`, so
        // both persist across runs.
        data_manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr);
        web_context = webkit_web_context_new_with_website_data_manager(data_manager);
        // `this` is the handler's data with no destroy notify, so the Impl has to outlive the
        // context; the destructor releases the context before the Impl goes away.
        webkit_web_context_register_uri_scheme(web_context, shell::kAppScheme, &Impl::on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
        // Marking the scheme secure and CORS-enabled lets its pages use features WebKit limits to
        // secure origins, and fetch across it.
        webkit_security_manager_register_uri_scheme_as_secure(security, shell::kAppScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, shell::kAppScheme);

        content = webkit_user_content_manager_new();
        const gchar* allow[] = {"quellmir://localhost/*", nullptr};
        std::string source = shell::build_page_script(token);
#ifdef QUELLMIR_TEST_HOOKS
        // Tests point the page at their own fake services (random loopback ports) once at start.
        if (const char* deployment = std::getenv("QUELLMIR_TEST_DEPLOYMENT")) source += "\n" + shell::test_deployment_script(deployment);
#endif
        // Injected only into top frames at document start, and only on app URIs, so the token
        // never reaches another site's page or a subframe.
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);

        settings = webkit_settings_new();
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        webkit_settings_set_enable_developer_extras(settings, QUELLMIR_DEBUG_BUILD);
        // Software painting is chosen from whether a render node exists and from environment
        // variables, read through the getenv lambda.
        if (unix_host::paint_in_software(unix_host::has_render_node(), [](const char* name) { return std::getenv(name); }))
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef QUELLMIR_TEST_HOOKS
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
    }

    // Returns nullptr for an unknown label; every caller turns that into a "no window" failure.
    WebKitWebView* view_of(std::string_view label) const {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.view;
    }

    // A linear scan over the open windows. The returned pointer points at the map's key and is
    // valid only until that entry is erased.
    const std::string* label_of(WebKitWebView* view) const {
        for (const auto& [label, w] : windows)
            if (w.view == view) return &label;
        return nullptr;
    }

    // --- serving ---------------------------------------------------------------------------

    void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                 bool with_policy) {
        // Wraps the owned string as held bytes, so both answer kinds go out through one path.
        respond_held(request, status, content_type, shell::HeldBytes::of(std::move(body)), with_policy);
    }

    // The response reads straight from the held memory, which is let go when WebKit is done with it.
    void respond_held(WebKitURISchemeRequest* request, int status, std::string_view content_type, shell::HeldBytes body,
                      bool with_policy) {
        // The heap copy of the holder keeps the body's memory alive; the GBytes free function
        // deletes it once WebKit drops the last byte reference.
        auto* holder = new std::shared_ptr<const void>(std::move(body.hold));
        GBytes* bytes = g_bytes_new_with_free_func(body.view.data(), body.view.size(),
                                                   [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); }, holder);
        GInputStream* stream = piece_stream_new(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
        std::string type(content_type);
        webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        // The HTTP headers repeat the content type and add the length, nosniff and no-cache; the
        // security policy is added only when `with_policy` is set.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", type.c_str());
        soup_message_headers_set_content_length(headers, goffset(g_bytes_get_size(bytes)));
        soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
        soup_message_headers_replace(headers, "Cache-Control", "no-cache");
        if (with_policy)
            soup_message_headers_replace(headers, "Content-Security-Policy", shell.m_context.content_security_policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        // After the request is finished these local references are no longer needed; WebKit keeps
        // its own for as long as it reads.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (!is_app_uri(uri) || !path) return self->respond(request, 404, "text/plain; charset=utf-8", "not found", false);
        if (shell::is_ipc_path(path)) return self->start_ipc(request, path);
        self->serve_asset(request, path);
    }

    void serve_asset(WebKitURISchemeRequest* request, std::string_view path) {
        // A missing method is served like GET; any method other than GET or HEAD gets 405.
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD")
            return respond(request, 405, "text/plain; charset=utf-8", "method not allowed", false);
        std::string_view key = shell::asset_key_for_request(path);
        const shell::Asset* asset = shell.m_context.assets.find(key);
        // The placeholder page is shown only when the asset table is entirely empty and the index
        // was asked for; a missing file in a filled table still gets 404.
        if (!asset && key == "/index.html" && shell.m_context.assets.size() == 0)
            // A program built before the front end: say so instead of showing a bare 404.
            return respond(request, 200, "text/html; charset=utf-8",
                           "<!doctype html><meta charset=utf-8><title>Quellmir</title><body style=\"background:#0e1116;"
                           "color:#e6e6e6;font:16px sans-serif;padding:24px\">This build has no front end. Run "
                           "<code>npm run build</code>, then rebuild the program.</body>",
                           true);
        if (!asset) return respond(request, 404, "text/plain; charset=utf-8", "not found: " + std::string(path), false);
        // Assets are stored brotli-compressed; a decode failure returns its error text as a 500.
        auto decoded = shell::brotli_decode(asset->compressed, asset->size);
        if (!decoded) return respond(request, 500, "text/plain; charset=utf-8", decoded.error(), false);
        std::string_view type = shell::media_type_for(key);
        // Only HTML and JavaScript responses carry the content security policy.
        bool policy = type.starts_with("text/html") || type.starts_with("text/javascript");
        respond(request, 200, type, std::move(decoded.value()), policy);
    }

    // --- command calls ---------------------------------------------------------------------

    struct PendingCall {
        // Heap state of one command call across its async body reads. Whichever of `fail_call` or
        // `finish_read` ends the call frees it.
        Impl* self;
        // Held with a reference of its own, so the request outlives `start_ipc` and stays valid
        // until the answer arrives.
        std::shared_ptr<WebKitURISchemeRequest> request;
        GInputStream* input = nullptr;
        std::string label, path, content_type, args_header, body;
    };

    void start_ipc(WebKitURISchemeRequest* request, const char* path) {
        // Every refusal is plain text without the policy header.
        auto refuse = [&](int status, std::string text) { respond(request, status, "text/plain; charset=utf-8", std::move(text), false); };
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        // The checks run in order: POST method, a view belonging to one of the open windows whose
        // page is on the app prefix, a matching token, and then the Origin header. A call with no
        // Origin header passes that last check.
        if (!method || std::string_view(method) != "POST") return refuse(405, "commands are called with POST");
        // Only the app's own top-level page of one of our windows may call.
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        const std::string* label = view ? label_of(view) : nullptr;
        if (!label || !is_app_uri(webkit_web_view_get_uri(view))) return refuse(403, "calls are accepted from the app's own pages only");
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* token_value = headers ? soup_message_headers_get_one(headers, shell::kTokenHeader) : nullptr;
        if (!token_value || !shell::tokens_equal(token_value, token)) return refuse(403, "missing or wrong call token");
        const char* origin = soup_message_headers_get_one(headers, "Origin");
        if (origin && std::string_view(origin) != shell::kAppOrigin) return refuse(403, "calls are accepted from the app's own origin only");

        // The label is copied into the call because the map entry it points into can be erased
        // while the body is still being read.
        auto* pending = new PendingCall{this, hold(request), nullptr, *label, path, {}, {}, {}};
        if (const char* t = soup_message_headers_get_one(headers, "Content-Type")) pending->content_type = t;
        if (const char* a = soup_message_headers_get_one(headers, shell::kArgsHeader)) pending->args_header = a;
        GInputStream* input = webkit_uri_scheme_request_get_http_body(request);
        // Without a body stream the call is decoded at once with an empty body.
        if (!input) return finish_read(pending);
        pending->input = input; // transfer full
        read_more(pending);
    }

    static void read_more(PendingCall* p) {
        // Asks for at most 1 MiB (1 << 20 bytes) per read; each chunk's callback schedules the
        // next read until the stream ends.
        g_input_stream_read_bytes_async(p->input, 1 << 20, G_PRIORITY_DEFAULT, nullptr, &Impl::on_body_chunk, p);
    }

    static void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<PendingCall*>(data);
        GError* error = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!chunk) {
            std::string text = std::string("cannot read the call's body: ") + (error ? error->message : "unknown error");
            g_clear_error(&error);
            return p->self->fail_call(p, 400, std::move(text));
        }
        gsize size = 0;
        const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
        // A zero-length chunk marks the end of the stream.
        if (size == 0) {
            g_bytes_unref(chunk);
            return p->self->finish_read(p);
        }
        // Checked before appending, so the stored body never exceeds `kMaxRequestBody`. For
        // example, with the body one byte under the limit, a 2-byte chunk is refused with 413.
        if (p->body.size() + size > shell::kMaxRequestBody) {
            g_bytes_unref(chunk);
            return p->self->fail_call(p, 413, "the call's body is too large");
        }
        p->body.append(bytes, size);
        g_bytes_unref(chunk);
        read_more(p);
    }

    // Answers the call and releases its stream and its state; `p` is invalid after this.
    void fail_call(PendingCall* p, int status, std::string text) {
        respond(p->request.get(), status, "text/plain; charset=utf-8", std::move(text), false);
        g_clear_object(&p->input);
        delete p;
    }

    void finish_read(PendingCall* p) {
        // Owning `p` here frees it on every return, including the decode failure.
        std::unique_ptr<PendingCall> owned(p);
        g_clear_object(&p->input);
        auto decoded = shell::decode_ipc_request(p->path, p->content_type, p->args_header, std::move(p->body));
        if (!decoded) return respond(p->request.get(), 400, "text/plain; charset=utf-8", decoded.error(), false);
        shell::Call call;
        call.command = std::move(decoded.value().command);
        call.args = std::move(decoded.value().args);
        call.body = std::move(decoded.value().body);
        call.has_body = decoded.value().has_body;
        call.window_label = p->label;
        // The request handle is copied into the reply callback, so it stays alive until the
        // dispatcher answers, however late.
        auto request = p->request;
        shell.m_commands.dispatch(std::move(call), [this, request](shell::Answer answer) {
            shell::HttpReply reply = shell::encode_answer(answer);
            // Answers that hold their bytes are streamed from held memory without a copy; the rest
            // send their string body.
            if (reply.held.hold) respond_held(request.get(), reply.status, reply.content_type, std::move(reply.held), false);
            else respond(request.get(), reply.status, reply.content_type, std::move(reply.body), false);
        });
    }

    // --- events ----------------------------------------------------------------------------

    void deliver_events() {
        // Runs on the main thread, posted by the event queue's callback. Each drained event is
        // turned into one script, which is run in every open window with no completion callback.
        for (const shell::QueuedEvent& e : shell.m_events.drain()) {
            std::string script = shell::build_event_script(e.name, e.payload_json);
            for (auto& [label, w] : windows)
                webkit_web_view_evaluate_javascript(w.view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
        }
    }

    // --- window signals --------------------------------------------------------------------

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* tag = static_cast<WindowTag*>(data);
        // Returning TRUE below stops GTK's default handling, so the window closes only if the
        // close handler, or the fallback `destroy`, ends it.
        std::string label = tag->label; // the handler may destroy the window and its tag
        if (tag->shell->m_on_close) tag->shell->m_on_close(label);
        else (void)tag->shell->destroy(label);
        return TRUE;
    }

    static void on_destroy(GtkWidget* widget, gpointer data) {
        auto* tag = static_cast<WindowTag*>(data);
        GtkShell* s = tag->shell;
        auto it = s->m_impl->windows.find(tag->label);
        // The widget is compared as well as the label, so an entry holding another window under
        // the same label is left in place.
        if (it != s->m_impl->windows.end() && it->second.window == widget) s->m_impl->windows.erase(it);
        if (s->m_impl->windows.empty())
            s->post([s] {
                if (s->m_impl->windows.empty() && s->m_on_last_gone) s->m_on_last_gone();
            });
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
        // Other decision types (responses) fall through to WebKit's default by returning FALSE.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* self = static_cast<Impl*>(data);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        std::string_view target = uri ? uri : "";
        // Saving a file the page built (an export) navigates to one of its blob: or data: URLs.
        bool own_content = is_app_uri(uri) || target == "about:blank" || target.starts_with("blob:quellmir://localhost/") ||
                           target.starts_with("data:");
        // Only in-place navigation to the app's own content proceeds; new-window requests are
        // refused even for app URIs.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_content) return FALSE;
        // Anything else leaves the app: a user's link goes to the desktop's browser, the rest is dropped.
        webkit_policy_decision_ignore(decision);
        // Only a user gesture to a URI that the permissions allow for opening reaches the default
        // handler; everything else is silently dropped.
        if (uri && webkit_navigation_action_is_user_gesture(action) && self->shell.m_context.permissions.opener_allows(uri))
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
        return TRUE;
    }

    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        // The clipboard is the one permission granted; TRUE marks every request as answered.
        if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) webkit_permission_request_allow(request);
        else webkit_permission_request_deny(request);
        return TRUE;
    }

    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::shared_ptr<shell::PageCrashes> crashes;
        // A view that is no longer in the map leaves `crashes` empty, and the view is simply
        // reloaded.
        for (auto& [label, w] : self->windows)
            if (w.view == view) crashes = w.crashes;
        // A crashed page would leave a blank window; start it again, unless it keeps crashing.
        if (!crashes || crashes->should_reload(shell::PageCrashes::Clock::now())) return webkit_web_view_reload(view);
        // The termination reason picks which explanation the give-up page shows; API termination,
        // as from `terminate_page`, counts as ended by the program.
        shell::PageEnd why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? shell::PageEnd::out_of_memory
                             : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? shell::PageEnd::ended_by_program
                                                                                 : shell::PageEnd::crashed;
        std::fprintf(stderr, "quellmir: the page keeps stopping; it is not started again\n");
        webkit_web_view_load_html(view, shell::page_given_up_html(why).c_str(), nullptr);
    }
};

// Members are built in declaration order: context, Impl, file scope, event queue, commands. The
// queue's callback posts `deliver_events` to the main thread, so events queued from any thread
// reach the pages on the main thread.
GtkShell::GtkShell(const shell::AppContext& context, ShellPaths paths)
    : m_context(context), m_impl(std::make_unique<Impl>(*this)),
      m_events([this] { post([this] { m_impl->deliver_events(); }); }), m_commands(context.permissions, *this) {
    // Setup runs after every member exists, because the scheme handler and the page script need
    // the Impl and its token.
    m_impl->setup(paths);
}

GtkShell::~GtkShell() = default;

// The order matters: the loop stops, background work finishes, posted work is then disabled, and
// only then are the pages closed and their storage waited for.
int GtkShell::run() {
    m_running = true;
    gtk_main();
    m_running = false;
    // Background bodies use what the program is about to tear down; let them finish first.
    m_background.join_all();
    // The loop turns once more while the pages close; work posted for a running program is dropped.
    m_closing = true;
    m_impl->close_pages_and_store();
    return m_exit_code;
}

Status GtkShell::create_window(const WindowSpec& spec) {
    // An empty label or one already in use is refused before any widget is made.
    if (spec.label.empty()) return fail("a window needs a label");
    if (m_impl->windows.count(spec.label)) return fail("a window labelled " + spec.label + " already exists");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    // Size hints are set only when a minimum is positive; the default size is always applied.
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = spec.min_width;
        geometry.min_height = spec.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    // A default icon name (set when installed) wins; otherwise the embedded picture.
    const shell::Asset* icon = gtk_window_get_default_icon_name() ? nullptr : m_context.default_window_icon();
    if (icon) {
        auto png = shell::brotli_decode(icon->compressed, icon->size);
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (png && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.value().data()), png.value().size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
        } else {
            // The loader is closed on failure too, so it is finished before it is released.
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }
    // Every view shares one web context, content manager and settings object, and therefore one
    // storage, one scheme handler and one page script.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_impl->web_context, "user-content-manager",
                                              m_impl->content, "settings", m_impl->settings, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    auto* tag = new Impl::WindowTag{this, spec.label};
    // The window frees the tag when it is finalized, so the tag outlives both of its signal
    // handlers.
    g_object_set_data_full(G_OBJECT(window), "quellmir-window", tag, [](gpointer p) { delete static_cast<Impl::WindowTag*>(p); });
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), tag);
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), tag);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), m_impl.get());
    g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), m_impl.get());
    m_impl->windows[spec.label] = {window, view};

    std::string uri = std::string(kAppPrefix) + (spec.page == "index.html" ? std::string() : spec.page);
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return ok_status();
}

bool GtkShell::exists(std::string_view label) const { return m_impl->windows.find(label) != m_impl->windows.end(); }

namespace {
template <class F>
Status with_window(const std::map<std::string, GtkShell::Impl::Window, std::less<>>& windows, std::string_view label, F f) {
    auto it = windows.find(label);
    if (it == windows.end()) return fail("no window labelled " + std::string(label));
    f(GTK_WINDOW(it->second.window));
    return ok_status();
}
} // namespace

Status GtkShell::show(std::string_view label) {
    return with_window(m_impl->windows, label, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
Status GtkShell::unminimize(std::string_view label) { return with_window(m_impl->windows, label, gtk_window_deiconify); }
Status GtkShell::focus(std::string_view label) { return with_window(m_impl->windows, label, gtk_window_present); }
Status GtkShell::hide(std::string_view label) {
    return with_window(m_impl->windows, label, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
Status GtkShell::destroy(std::string_view label) {
    // Destroying the widget fires `on_destroy`, which removes the map entry.
    return with_window(m_impl->windows, label, [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); });
}
// Goes through delete-event, and so through `on_delete` and the close handler, just as a window
// manager's request would.
Status GtkShell::request_close(std::string_view label) { return with_window(m_impl->windows, label, gtk_window_close); }

void GtkShell::post(std::function<void()> fn) {
    // The task's heap copy is freed by `free_task` after it runs once at default priority.
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new std::function<void()>(unless_closing(std::move(fn))), &free_task);
}

void GtkShell::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // The delay is in milliseconds, converted to GLib's unsigned interval.
    g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delay.count()), &run_task,
                       new std::function<void()>(unless_closing(std::move(fn))), &free_task);
}

std::function<void()> GtkShell::unless_closing(std::function<void()> fn) {
    // `m_closing` is read when the task runs, not when it is posted, so work queued before the
    // shutdown is dropped as well.
    return [this, fn = std::move(fn)] {
        if (!m_closing) fn();
    };
}

void GtkShell::run_in_background(std::function<void()> fn) { m_background.start(std::move(fn)); }

Status GtkShell::terminate_page(std::string_view label) {
    WebKitWebView* view = m_impl->view_of(label);
    if (!view) return fail("no window labelled " + std::string(label));
    // WebKit then reports the process as terminated by the API, which `on_web_process_terminated`
    // handles like any other end of the page.
    webkit_web_view_terminate_web_process(view);
    return ok_status();
}

void GtkShell::exit(int code) {
    // Posted so that it runs on the main thread; the code is stored, but the loop is quit only
    // while `run()` has it running.
    post([this, code] {
        m_exit_code = code;
        if (m_running) gtk_main_quit();
    });
}

void GtkShell::evaluate(std::string_view label, const std::string& body, std::function<void(Result<std::string>)> done) {
    WebKitWebView* view = m_impl->view_of(label);
    if (!view) return done(fail("no window labelled " + std::string(label)));
    // The callback moves to the heap for the async call; the completion's unique_ptr frees it
    // after it has answered.
    auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result<std::string>)>> cb(static_cast<std::function<void(Result<std::string>)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                std::string text = error ? error->message : "script failed";
                g_clear_error(&error);
                return (*cb)(fail(text));
            }
            // The result is returned as compact JSON; a null conversion is answered with the text
            // "null".
            char* json = jsc_value_to_json(value, 0);
            std::string out = json ? json : "null";
            g_free(json);
            g_object_unref(value);
            (*cb)(out);
        },
        callback);
}

void GtkShell::snapshot(std::string_view label, const std::string& png_path, std::function<void(Status)> done) {
    WebKitWebView* view = m_impl->view_of(label);
    if (!view) return done(fail("no window labelled " + std::string(label)));
    // Carries the output path and the callback through the async snapshot; freed once the
    // completion returns.
    struct Job {
        std::string path;
        std::function<void(Status)> done;
    };
    // Only the visible region of the page is captured.
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                std::string text = error ? error->message : "snapshot failed";
                g_clear_error(&error);
                return job->done(fail(text));
            }
            cairo_status_t st = cairo_surface_write_to_png(surface, job->path.c_str());
            cairo_surface_destroy(surface);
            // A cairo write failure is answered with cairo's own status text.
            job->done(st == CAIRO_STATUS_SUCCESS ? ok_status() : Status(fail(cairo_status_to_string(st))));
        },
        new Job{png_path, std::move(done)});
}

} // namespace quellmir::platform::gtk
