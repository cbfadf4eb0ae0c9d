#pragma once
// The embedded front end: a table of Brotli-compressed files keyed by URL path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"

namespace quellmir::shell {

// One row of the generated table; offsets point into the embedded blob.
struct EmbeddedAsset {
    const char* path;
    std::size_t offset;
    std::size_t compressed_size;
    std::size_t size;
};

// What the build step links in: the blob, its index and the script hashes.
struct EmbeddedAssets {
    const std::uint8_t* blob = nullptr;
    std::span<const EmbeddedAsset> rows;
    std::span<const EmbeddedAsset> icon_rows;         // application icons, same blob
    std::span<const char* const> script_hashes;      // one per script asset, by path order
    std::span<const char* const> inline_script_hashes; // inline scripts of the HTML pages
};

struct Asset {
    std::string_view path;
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0;
};

class AssetTable {
  public:
    AssetTable() = default;
    explicit AssetTable(const EmbeddedAssets& embedded);

    // Exact, case-sensitive match on the full path ("/index.html").
    const Asset* find(std::string_view path) const;
    std::size_t size() const { return m_by_path.size(); }

  private:
    std::unordered_map<std::string_view, Asset> m_by_path;
};

// Maps a request path to a table key: "/" and "" serve the page shell.
std::string_view asset_key_for_request(std::string_view request_path);

// Media type by extension; unknown types are served as raw bytes.
std::string_view media_type_for(std::string_view path);

// Decodes one asset; refuses a stream that is corrupt or larger than its recorded size.
Result<std::string> brotli_decode(std::span<const std::uint8_t> compressed, std::size_t expected_size);

} // namespace quellmir::shell
