// A scheme answer's stream gives its bytes back whole and in order, never more than a piece per read, on the
// blocking path and on the async one the web view reads through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/piece_stream.hpp"

using quellmir::platform::gtk::kAnswerPiece;
using quellmir::platform::gtk::piece_stream_new;

namespace {

// Byte i is (i * 31 + 7) & 255, for example 7, 38, 69, so a dropped, repeated or reordered piece
// changes the result.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = char((i * 31 + 7) & 255);
    return out;
}

// Owns the stream; the test's own reference to the bytes is dropped at once, so the data stays
// readable only if the stream keeps its own reference.
struct Stream {
    GInputStream* stream;
    explicit Stream(const std::string& data, gsize piece) {
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        stream = piece_stream_new(bytes, piece);
        g_bytes_unref(bytes);
    }
    ~Stream() { g_object_unref(stream); }
};

// State shared by the chain of async reads: the reused buffer, the bytes so far, the size of each
// read and any error text.
struct AsyncRead {
    GMainLoop* loop;
    std::vector<char> buffer;
    std::string got;
    std::vector<gssize> reads;
    std::string error;
};

// Each completion appends what came in and starts the next read into the same buffer; end of
// stream (0) or an error quits the loop.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<AsyncRead*>(data);
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (n < 0) {
        r->error = error ? error->message : "read failed";
        g_clear_error(&error);
        return g_main_loop_quit(r->loop);
    }
    if (n == 0) return g_main_loop_quit(r->loop);
    r->reads.push_back(n);
    r->got.append(r->buffer.data(), std::size_t(n));
    g_input_stream_read_async(G_INPUT_STREAM(source), r->buffer.data(), r->buffer.size(), G_PRIORITY_DEFAULT, nullptr, on_read, r);
}

} // namespace

TEST(PieceStream, ReadsComeInPiecesOfTheWholeAnswer) {
    struct Case {
        std::size_t size;
        gsize piece;
        gsize ask; // what the reader asks for per read
    };
    const Case cases[] = {
        {0, kAnswerPiece, 8192},
        {1, kAnswerPiece, 8192},
        {kAnswerPiece, kAnswerPiece, 8192},
        {kAnswerPiece + 1, kAnswerPiece, 8192},
        {4'000'000, kAnswerPiece, 8192},
        {100, kAnswerPiece, 7}, // a reader asking for less gets what it asked for
        {1000, 0, 8192},        // a zero piece still moves a byte at a time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", piece " + std::to_string(c.piece) + ", ask " + std::to_string(c.ask));
        const std::string data = pattern(c.size);
        // A piece of 0 still moves one byte per read, so the bound used below is at least 1.
        const gsize limit = std::max<gsize>(c.piece, 1);

        Stream blocking(data, c.piece);
        std::vector<char> buffer(c.ask);
        std::string got;
        gssize n;
        while ((n = g_input_stream_read(blocking.stream, buffer.data(), buffer.size(), nullptr, nullptr)) > 0) {
            // Each read is capped both by the piece and by what the reader asked for.
            ASSERT_LE(gsize(n), std::min(limit, c.ask));
            got.append(buffer.data(), std::size_t(n));
        }
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(got == data);

        Stream async(data, c.piece);
        AsyncRead r{g_main_loop_new(nullptr, FALSE), std::vector<char>(c.ask), {}, {}, {}};
        g_input_stream_read_async(async.stream, r.buffer.data(), r.buffer.size(), G_PRIORITY_DEFAULT, nullptr, on_read, &r);
        g_main_loop_run(r.loop);
        g_main_loop_unref(r.loop);
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.got == data);
        for (gssize piece : r.reads) ASSERT_LE(gsize(piece), std::min(limit, c.ask));
        // The count is exact only when there are at least two pieces and each request is larger
        // than a piece: size 1000 with limit 1 and ask 8192 must take 1000 reads.
        if (c.size >= 2 * limit && c.ask > limit) {
            EXPECT_EQ(r.reads.size(), (c.size + limit - 1) / limit);
        }
    }
}

TEST(PieceStream, KeepsItsBytesAliveAndSkipsLikeAMemoryStream) {
    const std::string data = pattern(10'000);
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    // No piece size is given here, so the stream's default is used.
    GInputStream* stream = piece_stream_new(bytes);
    g_bytes_unref(bytes); // the stream holds its own reference
    // Skipping 9000 of the 10000 bytes leaves 1000, which one 8192-byte read returns.
    EXPECT_EQ(g_input_stream_skip(stream, 9'000, nullptr, nullptr), 9'000);
    char buffer[8192];
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    ASSERT_EQ(n, 1'000);
    EXPECT_EQ(std::string(buffer, 1'000), data.substr(9'000));
    g_object_unref(stream);
}
