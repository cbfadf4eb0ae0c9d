/*
 * Test hooks: a Unix-socket server that drives the shell from outside, and page commands that
 * exercise the command bridge. start_test_control binds the socket and hands it to a detached
 * serve thread. serve splits each connection's input into newline-ended JSON requests and answers
 * emit itself. It posts every other request to the main thread, where handle runs it and fulfils a
 * promise that the serve thread waits on. Requests on one connection are answered one at a time,
 * in order.
 */
#include "platform/gtk/test_control.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace quellmir::platform::gtk {
namespace {

using nlohmann::json;
using Done = std::function<void(json)>;

json status_json(const Status& s) { return s ? json{{"ok", true}} : json{{"ok", false}, {"error", s.error()}}; }

// Runs on the main thread; answers through `done` exactly once.
void handle(GtkShell& shell, const std::function<Status(const std::string&)>& press_tray, const json& req, Done done) {
    std::string op = req.value("op", "");
    // The label defaults to main, so requests for the main window may leave it out.
    std::string label = req.value("label", "main");
    if (op == "ping") return done({{"ok", true}});
    if (op == "exists") return done({{"ok", true}, {"value", shell.exists(label)}});
    if (op == "icon_name") {
        const char* name = gtk_window_get_default_icon_name();
        return done({{"ok", true}, {"value", name ? name : ""}});
    }
    if (op == "close") return done(status_json(shell.request_close(label)));
    if (op == "crash") return done(status_json(shell.terminate_page(label)));
    if (op == "exit") {
        shell.exit(req.value("code", 0));
        return done({{"ok", true}});
    }
    if (op == "tray") {
        if (!press_tray) return done({{"ok", false}, {"error", "no tray"}});
        return done(status_json(press_tray(req.value("entry", ""))));
    }
    // eval and screenshot answer later from the shell's callback, so done is copied into it rather
    // than called here.
    if (op == "eval")
        return shell.evaluate(label, req.value("script", ""), [done](Result<std::string> r) {
            done(r ? json{{"ok", true}, {"value", r.value()}} : json{{"ok", false}, {"error", r.error()}});
        });
    if (op == "screenshot")
        return shell.snapshot(label, req.value("path", ""), [done](Status s) { done(status_json(s)); });
    // Any other op, including a missing one (read as empty), gets an error answer.
    done({{"ok", false}, {"error", "unknown op " + op}});
}

void serve(int listener, GtkShell* shell, std::function<Status(const std::string&)> press_tray) {
    while (true) {
        // Connections are served one after another on this thread. Any accept error other than
        // EINTR ends the thread for good.
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::string buffer;
        char chunk[4096];
        while (true) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            // End of input or a read error closes the connection; a trailing piece with no newline
            // is dropped.
            if (n <= 0) break;
            buffer.append(chunk, std::size_t(n));
            std::size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                // Parsed without exceptions: malformed text yields a discarded value, which is
                // answered as a bad request.
                json req = json::parse(line, nullptr, false);
                json answer;
                if (req.is_discarded() || !req.is_object()) {
                    answer = {{"ok", false}, {"error", "bad request"}};
                } else if (req.value("op", "") == "emit") {
                    // From this thread on purpose: events must cross from a non-main thread in order.
                    int count = req.value("count", 1);
                    std::string name = req.value("name", "test-event");
                    for (int i = 0; i < count; ++i)
                        shell->events().emit(name, nlohmann::ordered_json{{"seq", i}, {"text", "</script>\u2028'\"\\"}});
                    answer = {{"ok", true}};
                } else {
                    // The promise is shared with the posted task, so a reply that arrives after
                    // the 120-second timeout still has a live promise to set.
                    auto promise = std::make_shared<std::promise<json>>();
                    auto future = promise->get_future();
                    shell->post([shell, press_tray, req, promise] {
                        handle(*shell, press_tray, req, [promise](json r) { promise->set_value(std::move(r)); });
                    });
                    if (future.wait_for(std::chrono::seconds(120)) == std::future_status::ready) answer = future.get();
                    else answer = {{"ok", false}, {"error", "timed out"}};
                }
                // Compact dump. The replace handler substitutes invalid UTF-8 instead of throwing,
                // for example in eval results.
                std::string out = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
                std::size_t sent = 0;
                while (sent < out.size()) {
                    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    sent += std::size_t(n);
                }
                // A reply that could not be sent whole ends this connection.
                if (sent < out.size()) break;
            }
        }
        ::close(fd);
    }
}

} // namespace

Status start_test_control(GtkShell& shell, const std::string& socket_path, std::function<Status(const std::string&)> press_tray) {
    sockaddr_un addr{};
    // sun_path must also hold the terminating NUL, hence >=.
    if (socket_path.size() >= sizeof addr.sun_path) return fail("control socket path too long");
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return fail("cannot create the control socket");
    ::unlink(socket_path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0) {
        ::close(listener);
        return fail("cannot listen on " + socket_path);
    }
    // The detached thread owns the listener and keeps a pointer to shell, so the shell must
    // outlive it.
    std::thread(serve, listener, &shell, std::move(press_tray)).detach();
    return ok_status();
}

Status register_test_commands(shell::CommandRegistry& registry) {
    // Echoes the arguments and body size, so the page can check what crossed the bridge, whichever
    // thread ran the command.
    auto echo = [](const shell::Call& c) {
        return shell::Answer::json({{"args", c.args}, {"bodyLength", c.body.size()}, {"hasBody", c.has_body}});
    };
    Status s = registry.add("__test_echo", echo, {shell::RunOn::main_thread, true});
    // Each add runs only while the previous ones succeeded, so the first failure is the one
    // returned.
    if (s) s = registry.add("__test_echo_async", echo, {shell::RunOn::background, true});
    // Background work still running at Quit: it writes its file only if the program waits for it.
    if (s)
        s = registry.add(
            "__test_slow_background",
            [](const shell::Call& c) {
                auto path = shell::arg_string(c, "path");
                if (!path) return shell::Answer::error(path.error());
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                std::ofstream(path.value()) << "finished";
                return shell::Answer::null();
            },
            {shell::RunOn::background});
    if (s)
        s = registry.add("__test_bytes", [](const shell::Call& c) {
            auto size = shell::arg_u64(c, "size");
            if (!size) return shell::Answer::error(size.error());
            // Caps the buffer at 256 MiB, that is 268435456 bytes.
            if (size.value() > (256u << 20)) return shell::Answer::error("too large");
            std::string out(size.value(), '\0');
            // A byte pattern the page can recompute: i=0 gives 7, i=1 gives 38, and i=9 gives 286
            // & 255 = 30.
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = char((i * 31 + 7) & 255);
            return shell::Answer::bytes(std::move(out));
        });
    return s;
}

} // namespace quellmir::platform::gtk
