// Build step: Brotli-compresses the front end's files into one blob and writes the C++ index that
// embeds it (the blob goes in through .incbin, not as an array literal).
//
//   quellmir_assetpack --out-dir D --name N [--assets DIR] [--icons DIR]
//
// Writes D/N.bin and D/N.cpp, each only when its content changed. A missing folder gives an empty
// table and a warning, so the program still builds without the front end.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "shell/digest.hpp"

namespace fs = std::filesystem;
using quellmir::shell::csp_script_hash;

namespace {

struct Entry {
    std::string key;
    std::size_t offset = 0;
    std::size_t compressed = 0;
    std::size_t size = 0;
};

bool read_file(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return bool(in) || in.eof();
}

bool write_if_changed(const fs::path& p, const std::string& content) {
    std::string old;
    if (fs::exists(p) && read_file(p, old) && old == content) {
        // Unchanged: only freshen the time stamp so the build tool sees the step as done.
        std::error_code ec;
        fs::last_write_time(p, fs::file_time_type::clock::now(), ec);
        return !ec;
    }
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, p, ec);
    return !ec;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool ends_with(const std::string& s, const char* suffix) { return s.ends_with(suffix); }

// Text compresses well and is worth the slow setting; images and archives are already dense.
int quality_for(const std::string& key) {
    std::string k = lower(key);
    for (const char* ext : {".html", ".js", ".mjs", ".css", ".json", ".svg", ".wasm", ".md", ".txt", ".map", ".webmanifest"})
        if (ends_with(k, ext)) return BROTLI_MAX_QUALITY;
    return 5;
}

bool compress(const std::string& in, int quality, std::string& out) {
    std::size_t cap = BrotliEncoderMaxCompressedSize(in.size());
    if (cap == 0) cap = in.size() + 1024;
    out.resize(cap);
    std::size_t n = cap;
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const uint8_t*>(in.data()), &n, reinterpret_cast<uint8_t*>(out.data())))
        return false;
    out.resize(n);
    return true;
}

// Inline <script> bodies of an HTML page, which a policy can only allow by hash.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    std::string low = lower(html);
    std::size_t at = 0;
    while ((at = low.find("<script", at)) != std::string::npos) {
        std::size_t tag_end = low.find('>', at);
        if (tag_end == std::string::npos) break;
        std::string tag = low.substr(at, tag_end - at);
        std::size_t close = low.find("</script", tag_end);
        if (close == std::string::npos) break;
        bool external = tag.find(" src=") != std::string::npos || tag.find("\nsrc=") != std::string::npos;
        if (!external) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close + 8;
    }
    return out;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::vector<fs::path> list_files(const fs::path& root, bool recursive) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) out.push_back(it->path());
    } else {
        for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) out.push_back(it->path());
    }
    return out;
}

bool is_icon_file(const fs::path& p) {
    std::string ext = lower(p.extension().string());
    return ext == ".png" || ext == ".svg" || ext == ".ico" || ext == ".icns";
}

// The icon folder also holds the scripts that render the icons; only images are packed from it.
bool pack(const fs::path& root, bool recursive, std::string& blob, std::vector<Entry>& rows,
          std::vector<std::pair<std::string, std::string>>* scripts, std::vector<std::string>* inline_hashes) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const fs::path& p : list_files(root, recursive))
        if (recursive || is_icon_file(p)) files.emplace_back("/" + fs::relative(p, root).generic_string(), p);
    std::sort(files.begin(), files.end());
    for (const auto& [key, path] : files) {
        std::string raw, packed;
        if (!read_file(path, raw)) {
            std::cerr << "assetpack: cannot read " << path << "\n";
            return false;
        }
        if (!compress(raw, quality_for(key), packed)) {
            std::cerr << "assetpack: cannot compress " << path << "\n";
            return false;
        }
        rows.push_back({key, blob.size(), packed.size(), raw.size()});
        blob += packed;
        std::string k = lower(key);
        if (scripts && (ends_with(k, ".js") || ends_with(k, ".mjs"))) scripts->emplace_back(key, csp_script_hash(raw));
        if (inline_hashes && ends_with(k, ".html"))
            for (const std::string& s : inline_scripts(raw)) inline_hashes->push_back(csp_script_hash(s));
    }
    return true;
}

void write_rows(std::ostringstream& cpp, const char* name, const std::vector<Entry>& rows) {
    cpp << "const EmbeddedAsset " << name << "[] = {\n";
    for (const Entry& e : rows) cpp << "    {" << c_string(e.key) << ", " << e.offset << "u, " << e.compressed << "u, " << e.size << "u},\n";
    if (rows.empty()) cpp << "    {\"\", 0u, 0u, 0u},\n"; // no empty arrays in C++
    cpp << "};\n";
}

void write_list(std::ostringstream& cpp, const char* name, const std::vector<std::string>& items) {
    cpp << "const char* const " << name << "[] = {\n";
    for (const std::string& s : items) cpp << "    " << c_string(s) << ",\n";
    if (items.empty()) cpp << "    \"\",\n";
    cpp << "};\n";
}

} // namespace

int main(int argc, char** argv) {
    fs::path out_dir, assets, icons;
    std::string name;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--out-dir") out_dir = argv[i + 1];
        else if (flag == "--name") name = argv[i + 1];
        else if (flag == "--assets") assets = argv[i + 1];
        else if (flag == "--icons") icons = argv[i + 1];
        else {
            std::cerr << "assetpack: unknown flag " << flag << "\n";
            return 2;
        }
    }
    if (out_dir.empty() || name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
        std::cerr << "usage: quellmir_assetpack --out-dir D --name N [--assets DIR] [--icons DIR]\n";
        return 2;
    }
    std::string blob;
    std::vector<Entry> rows, icon_rows;
    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<std::string> inline_hashes;
    if (!assets.empty() && fs::is_directory(assets)) {
        if (!pack(assets, true, blob, rows, &scripts, &inline_hashes)) return 1;
    } else {
        std::cerr << "assetpack: warning: " << (assets.empty() ? std::string("no asset folder given") : assets.string() + " is missing")
                  << "; embedding an empty asset table (build the front end first)\n";
    }
    if (!icons.empty() && fs::is_directory(icons))
        if (!pack(icons, false, blob, icon_rows, nullptr, nullptr)) return 1;

    std::sort(scripts.begin(), scripts.end());
    std::vector<std::string> script_hashes;
    for (auto& [key, hash] : scripts) script_hashes.push_back(hash);

    fs::create_directories(out_dir);
    fs::path blob_path = fs::absolute(out_dir / (name + ".bin"));
    for (unsigned char c : blob_path.string())
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '?') {
            std::cerr << "assetpack: the build folder's path must be plain printable ASCII: " << blob_path << "\n";
            return 1;
        }
    std::string symbol = "quellmir_asset_blob_" + name;
    std::ostringstream cpp;
    cpp << "// Generated by quellmir_assetpack; do not edit.\n#include \"shell/embedded.hpp\"\n\n";
    cpp << "__asm__(\".section .rodata." << symbol << ",\\\"a\\\",@progbits\\n\"\n"
        << "        \".balign 16\\n.globl " << symbol << "\\n.hidden " << symbol << "\\n" << symbol << ":\\n\"\n"
        << "        \".incbin \\\"" << blob_path.string() << "\\\"\\n\"\n"
        << "        \".byte 0\\n.previous\\n\");\n\n";
    cpp << "extern \"C\" const unsigned char " << symbol << "[];\n\nnamespace quellmir::shell {\nnamespace {\n\n";
    write_rows(cpp, "kRows", rows);
    write_rows(cpp, "kIconRows", icon_rows);
    write_list(cpp, "kScriptHashes", script_hashes);
    write_list(cpp, "kInlineHashes", inline_hashes);
    cpp << "\n} // namespace\n\nconst EmbeddedAssets& embedded_assets() {\n"
        << "    static const EmbeddedAssets assets{" << symbol << ",\n"
        << "        {kRows, " << rows.size() << "u},\n        {kIconRows, " << icon_rows.size() << "u},\n"
        << "        {kScriptHashes, " << script_hashes.size() << "u},\n        {kInlineHashes, " << inline_hashes.size() << "u}};\n"
        << "    return assets;\n}\n\n} // namespace quellmir::shell\n";

    if (!write_if_changed(blob_path, blob) || !write_if_changed(out_dir / (name + ".cpp"), cpp.str())) {
        std::cerr << "assetpack: cannot write to " << out_dir << "\n";
        return 1;
    }
    std::cout << "assetpack: " << rows.size() << " assets, " << icon_rows.size() << " icons, " << blob.size()
              << " compressed bytes\n";
    return 0;
}
