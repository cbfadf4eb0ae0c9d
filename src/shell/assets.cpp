/*
 * Serves the embedded front end. AssetTable indexes the generated rows by path, and each Asset
 * points at its compressed slice of the blob without copying it. brotli_decode expands one slice
 * on demand into a buffer of the recorded size. A request path goes through asset_key_for_request
 * before lookup, and media_type_for picks the content type from the file extension.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <brotli/decode.h>

namespace quellmir::shell {

AssetTable::AssetTable(const EmbeddedAssets& embedded) {
    for (const EmbeddedAsset& row : embedded.rows) {
        std::string_view path(row.path);
        // The Asset refers to row.path and to the blob directly, so both must outlive the table.
        // If two rows share a path, emplace keeps the first one.
        m_by_path.emplace(path, Asset{path, {embedded.blob + row.offset, row.compressed_size}, row.size});
    }
}

const Asset* AssetTable::find(std::string_view path) const {
    auto it = m_by_path.find(path);
    return it == m_by_path.end() ? nullptr : &it->second;
}

std::string_view asset_key_for_request(std::string_view request_path) {
    // Any other path is returned unchanged, with no normalisation and no decoding.
    if (request_path.empty() || request_path == "/") return "/index.html";
    return request_path;
}

std::string_view media_type_for(std::string_view path) {
    struct Row {
        std::string_view ext;
        std::string_view type;
    };
    // .js and .mjs must be a JavaScript type or module workers refuse to start.
    static constexpr std::array<Row, 22> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".webmanifest", "application/manifest+json"},
    }};
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot counts only inside the last path segment. "/a.b/file" has no extension and is served
    // as raw bytes, while "/app.JS" is lowercased to ".js" and matches.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const Row& row : kTypes)
        if (row.ext == ext) return row.type;
    return "application/octet-stream";
}

Result<std::string> brotli_decode(std::span<const std::uint8_t> compressed, std::size_t expected_size) {
    // The output buffer is sized from the table up front, and a single decode call must fill it
    // exactly.
    std::string out(expected_size, '\0');
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("out of memory");
    std::size_t avail_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::size_t avail_out = out.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    std::uint8_t extra = 0;
    // NEEDS_MORE_OUTPUT means the buffer filled before the stream finished.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        // Probe one more byte: anything past the recorded size means a bad table entry.
        std::size_t one = 1;
        std::uint8_t* p = &extra;
        r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &one, &p, nullptr);
        // If the probe byte was written, the stream held at least expected_size plus one bytes and
        // counts as an error. If the stream ends instead, r becomes SUCCESS and the decode passes.
        if (one == 0) r = BROTLI_DECODER_RESULT_ERROR;
    }
    BrotliDecoderDestroyInstance(state);
    // A stream that stops while still needing input also lands here, since its result is not
    // SUCCESS.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return fail("corrupt compressed asset");
    // A stream that ends early leaves room unused. For example, expected_size 100 with 90 decoded
    // bytes leaves avail_out at 10 and fails.
    if (avail_out != 0) return fail("compressed asset shorter than recorded");
    return out;
}

} // namespace quellmir::shell
