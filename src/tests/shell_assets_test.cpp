/*
 * Checks the embedded web assets in the application context against fixture files, and tests the
 * helpers beside them. A request is turned into an asset key by exact path. Each stored asset
 * holds Brotli data with its recorded raw size, and decoding it must give the fixture back byte
 * for byte. The context also gathers hashes of script files and inline scripts into its
 * Content-Security-Policy. sha256, base64_encode, brotli_decode and media_type_for are checked on
 * their own against known vectors and bad input.
 */
#include <fstream>
#include <sstream>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "shell/app_config.hpp"
#include "shell/digest.hpp"
#include "shell/embedded.hpp"

using namespace quellmir::shell;

namespace {

// Reads a fixture whole, in binary mode, from the folder QM_FIXTURE_DIR names.
std::string fixture(const std::string& rel) {
    std::ifstream in(std::string(QM_FIXTURE_DIR) + "/" + rel, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The buffer is the encoder's worst-case size plus slack; n goes in as the capacity and comes back
// as the length written, which the string is cut to.
std::string compress(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    size_t n = out.size();
    BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &n,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

// A view over the string's bytes without copying, valid only while the string lives.
std::span<const std::uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

} // namespace

TEST(EmbeddedAssets, ServesEveryPackedFileByExactPath) {
    AppContext ctx = create_app_context();
    struct Case {
        const char* request;
        const char* file; // nullptr: not found
    } cases[] = {
        {"/", "assets/index.html"},
        {"", "assets/index.html"},
        {"/index.html", "assets/index.html"},
        {"/assets/app-abc123.js", "assets/assets/app-abc123.js"},
        {"/assets/style.css", "assets/assets/style.css"},
        {"index.html", nullptr},          // no leading slash
        {"/INDEX.HTML", nullptr},         // other case
        {"/assets/../index.html", nullptr}, // no normalisation: exact keys only
        {"/index.html?x=1", nullptr},
        {"/missing.js", nullptr},
    };
    // An empty request and "/" both map to index.html, and any other request must match a stored
    // key exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Asset* a = ctx.assets.find(asset_key_for_request(c.request));
        if (!c.file) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        auto decoded = brotli_decode(a->compressed, a->size);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded.value(), fixture(c.file));
    }
    EXPECT_EQ(ctx.assets.size(), 3u);
    ASSERT_NE(ctx.default_window_icon(), nullptr);
    EXPECT_EQ(ctx.default_window_icon()->path, "/32x32.png");
}

TEST(EmbeddedAssets, ScriptHashesCoverFilesAndInlineScripts) {
    AppContext ctx = create_app_context();
    ASSERT_EQ(ctx.script_hashes.size(), 1u);
    EXPECT_EQ(ctx.script_hashes[0], csp_script_hash(fixture("assets/assets/app-abc123.js")));
    ASSERT_EQ(ctx.inline_script_hashes.size(), 1u);
    EXPECT_EQ(ctx.inline_script_hashes[0], csp_script_hash("window.fixtureInline = 1;"));
    // 53 characters fit a quoted sha256 source: two quotes, the 7-character prefix "sha256-", and
    // the 44 base64 characters of a 32-byte digest.
    EXPECT_EQ(ctx.script_hashes[0].size(), 53u);

    const std::string& csp = ctx.content_security_policy;
    // Cuts the policy from "script-src" up to the next ';', so the checks below see only that
    // directive.
    auto script_src = csp.substr(csp.find("script-src"), csp.find(';', csp.find("script-src")) - csp.find("script-src"));
    EXPECT_NE(script_src.find("'self'"), std::string::npos);
    EXPECT_NE(script_src.find(kTooltipScriptOrigin), std::string::npos);
    EXPECT_NE(script_src.find("'wasm-unsafe-eval'"), std::string::npos);
    EXPECT_NE(script_src.find(ctx.inline_script_hashes[0]), std::string::npos);
    EXPECT_EQ(script_src.find("unsafe-inline"), std::string::npos);
    // The only "unsafe-eval'" may be the tail of "wasm-unsafe-eval'", five characters ("wasm-")
    // after its start.
    EXPECT_EQ(script_src.find("unsafe-eval'"), script_src.find("wasm-unsafe-eval'") + 5);
    EXPECT_NE(csp.find("worker-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("connect-src 'self' https: wss:"), std::string::npos);
}

TEST(Digest, KnownVectors) {
    auto b64 = [](std::string_view s) {
        auto d = sha256(s);
        return base64_encode({reinterpret_cast<const char*>(d.data()), d.size()});
    };
    EXPECT_EQ(b64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(b64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // 56 bytes: the length no longer fits the first padding block.
    EXPECT_EQ(b64("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
    // A million bytes runs the hash over many blocks.
    EXPECT_EQ(b64(std::string(1000000, 'a')), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA=");
    // One input byte gives two characters plus "==", two give three plus "=", and three give four
    // with no padding.
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
}

TEST(BrotliDecode, RefusesBadStreams) {
    std::string raw(10000, 'x');
    for (int i = 0; i < 10000; i += 7) raw[i] = char('a' + i % 26);
    std::string packed = compress(raw);
    // The untouched stream decodes with its true size, so each failure below comes from its single
    // change, including a recorded size wrong by one either way.
    ASSERT_TRUE(brotli_decode(bytes(packed), raw.size()).ok());

    struct Case {
        const char* name;
        std::string data;
        std::size_t size;
    } cases[] = {
        {"garbage", "\xff\xfe not brotli at all", 20},
        {"truncated", packed.substr(0, packed.size() / 2), raw.size()},
        {"recorded size too small", packed, raw.size() - 1},
        {"recorded size too large", packed, raw.size() + 1},
        {"empty input", "", 10},
    };
    // Every case must fail instead of returning partial output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(brotli_decode(bytes(c.data), c.size).ok());
    }
    // An empty stream with a recorded size of 0 decodes to an empty string.
    EXPECT_EQ(brotli_decode(bytes(compress("")), 0).value(), "");
}

TEST(MediaTypes, ByExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/parse.worker-Cmed6v5P.js", "text/javascript; charset=utf-8"},
        {"/assets/parser_core-BfPQ1sWQ.wasm", "application/wasm"},
        {"/assets/index.CSS", "text/css; charset=utf-8"},
        {"/assets/m-book.svg", "image/svg+xml"},
        {"/favicon.ico", "image/x-icon"},
        {"/sample/log.txt.bin", "application/octet-stream"},
        {"/sample/README.md", "text/markdown; charset=utf-8"},
        {"/a.dir/noext", "application/octet-stream"},
        {"/", "application/octet-stream"},
    };
    // The last extension decides, in any case: .CSS is CSS, .txt.bin is octet-stream, and a dot in
    // a folder name or a bare "/" gives octet-stream.
    for (const Case& c : cases) EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
}
