/*
 * Tests how the IPC path decodes requests and encodes answers, and tests the event queue.
 * decode_ipc_request takes the URL path after /__ipc/, the content type, a percent-encoded header
 * and the body. JSON bodies become args, while octet-stream bodies are kept as raw bytes with args
 * taken from the header. encode_answer maps each Answer kind to an HTTP status and content type.
 * build_event_script embeds an event name and JSON text in a script. EventQueue collects emits
 * from many threads for one drainer, and tokens_equal compares tokens.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "shell/event_queue.hpp"
#include "shell/ipc.hpp"

using namespace quellmir::shell;
using nlohmann::json;

TEST(IpcDecode, ValidRequests) {
    // With a JSON content type the body becomes args, and has_body stays false.
    auto r = decode_ipc_request("/__ipc/start_watching", "application/json", "", R"({"dir":"/x"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().command, "start_watching");
    EXPECT_EQ(r.value().args["dir"], "/x");
    EXPECT_FALSE(r.value().has_body);

    // The command name is percent-decoded from the path, args come from the percent-encoded
    // header, and the octet-stream body is kept byte for byte, NUL included.
    r = decode_ipc_request("/__ipc/plugin%3Afs%7Cwrite_file", "application/octet-stream",
                           "%7B%22path%22%3A%22%2Fh%2Fa%C3%A9%22%7D", std::string("\0\1\2", 3));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().command, "plugin:fs|write_file");
    EXPECT_EQ(r.value().args["path"], "/h/a\xC3\xA9");
    EXPECT_TRUE(r.value().has_body);
    EXPECT_EQ(r.value().body, std::string("\0\1\2", 3));

    // An empty body and JSON null both give an empty object, so args is always an object.
    for (const char* empty : {"", "null"}) {
        r = decode_ipc_request("/__ipc/quit_app", "application/json", "", empty);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r.value().args.is_object() && r.value().args.empty());
    }
}

TEST(IpcDecode, MalformedRequestsAreRefused) {
    struct Case {
        const char* name;
        const char* path;
        const char* type;
        const char* header;
        std::string body;
    } cases[] = {
        {"not ipc", "/index.html", "application/json", "", "{}"},
        {"empty name", "/__ipc/", "application/json", "", "{}"},
        {"bad escape", "/__ipc/a%zz", "application/json", "", "{}"},
        {"cut escape", "/__ipc/a%2", "application/json", "", "{}"},
        {"control char", "/__ipc/a%0Ab", "application/json", "", "{}"},
        {"bad json", "/__ipc/x", "application/json", "", "{\"dir\":"},
        {"array args", "/__ipc/x", "application/json", "", "[1,2]"},
        {"string args", "/__ipc/x", "application/json", "", "\"x\""},
        {"bad header", "/__ipc/x", "application/octet-stream", "%7B%", "bytes"},
        {"header not object", "/__ipc/x", "application/octet-stream", "42", "bytes"},
        {"garbage bytes as json", "/__ipc/x", "application/json", "", std::string("\xff\xfe\x00\x01", 4)},
    };
    // Each case breaks one rule: the path prefix, an empty name, a bad or cut percent escape, a
    // decoded control character, invalid JSON, non-object args or header, or undecodable bytes.
    for (const Case& c : cases) EXPECT_FALSE(decode_ipc_request(c.path, c.type, c.header, c.body).ok()) << c.name;
    // A 300-character command name is refused, so names are capped below that length.
    EXPECT_FALSE(decode_ipc_request("/__ipc/" + std::string(300, 'a'), "application/json", "", "{}").ok());
}

TEST(IpcEncode, AnswersMapToHttp) {
    HttpReply j = encode_answer(Answer::json({{"a", 1}}));
    EXPECT_EQ(j.status, 200);
    EXPECT_EQ(j.content_type, "application/json");
    EXPECT_EQ(j.payload(), R"({"a":1})");
    HttpReply b = encode_answer(Answer::bytes(std::string("\0\xff", 2)));
    EXPECT_EQ(b.content_type, "application/octet-stream");
    EXPECT_EQ(b.payload(), std::string("\0\xff", 2));
    HttpReply e = encode_answer(Answer::error("no carved run 7"));
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(e.payload(), "no carved run 7");
    EXPECT_EQ(encode_answer(Answer::error("x", 200)).status, 400); // an error never looks like success
    // Log text may hold invalid UTF-8; the answer still serialises.
    EXPECT_EQ(encode_answer(Answer::json(std::string("a\xff", 2))).body, "\"a\xEF\xBF\xBD\"");
}

TEST(EventScript, PayloadsAreJsonAndScriptSafe) {
    json payload = {{"text", "</script><script>alert(1)</script>"},
                    {"sep", "a\u2028b\u2029c"},
                    {"quote", "'\"\\`${x}"},
                    {"bad", std::string("\xc3\x28", 2)}};
    std::string script = build_event_script("run-carved\"');x(", to_json_text(payload));
    EXPECT_EQ(script.find('\n'), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(script.find("\\u2028"), std::string::npos);
    // The event name is written as a JSON string with its quote escaped, so it cannot close the
    // literal it sits in.
    EXPECT_NE(script.find(R"("run-carved\"');x(")"), std::string::npos);
    EXPECT_NE(script.find(R"(\"\\`${x})"), std::string::npos);
}

TEST(EventQueue, KeepsEmissionOrderAcrossThreads) {
    std::atomic<int> wakes{0};
    EventQueue queue([&] { ++wakes; });
    // 4 threads × 2000 emits gives 8000 events, and the loop below drains while the emitters are
    // still running.
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) queue.emit("tick", nlohmann::ordered_json{{"thread", t}, {"seq", i}});
        });
    std::vector<QueuedEvent> got;
    while (got.size() < std::size_t(kThreads * kEach)) {
        auto part = queue.drain();
        got.insert(got.end(), part.begin(), part.end());
        std::this_thread::yield();
    }
    for (auto& t : threads) t.join();
    // last holds the previous seq for each thread, starting at -1. The first event of each thread
    // must therefore be seq 0 and each later one exactly one higher, which shows the order within
    // a thread survives.
    std::vector<int> last(kThreads, -1);
    for (const QueuedEvent& e : got) {
        json p = json::parse(e.payload_json);
        int t = p["thread"], seq = p["seq"];
        EXPECT_EQ(seq, last[t] + 1) << "thread " << t;
        last[t] = seq;
    }
    // The wake callback given to the constructor ran at least once, and after everything was
    // drained nothing is left.
    EXPECT_GE(wakes, 1);
    EXPECT_TRUE(queue.drain().empty());
}

TEST(Tokens, CompareWholeText) {
    // Tokens are equal only on a full match; a prefix or an empty token does not count.
    EXPECT_TRUE(tokens_equal("abc", "abc"));
    EXPECT_FALSE(tokens_equal("abc", "abd"));
    EXPECT_FALSE(tokens_equal("abc", "ab"));
    EXPECT_FALSE(tokens_equal("", "a"));
}
