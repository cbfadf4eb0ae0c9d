/*
 * Builds the compiled-in application description and the context the shell runs with.
 * default_app_config supplies the product data and one main window. create_app_context builds two
 * lookup tables over the same linked blob, one for page files and one for icons, and turns the
 * script hash spans into owned strings. It then folds those strings into a content security
 * policy. with_loopback_connect edits a policy that is already built and depends on the exact
 * connect-src text that build_content_security_policy writes.
 */
#include "shell/app_config.hpp"

namespace quellmir::shell {

platform::WindowSpec main_window_spec() {
    platform::WindowSpec w;
    w.label = "main";
    w.title = "Quellmir";
    w.page = "index.html";
    w.width = 1440;
    w.height = 920;
    w.min_width = 900;
    w.min_height = 600;
    return w;
}

AppConfig default_app_config() {
    AppConfig c;
    c.product_name = "Quellmir";
    c.version = "0.1.0";
    c.identifier = "app.quellmir.desktop";
    c.dev_server_url = "http://localhost:5175";
    c.windows = {main_window_spec()};
    c.bundle_icons = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.svg"};
    return c;
}

// Tries the sizes from largest to smallest and returns the first one the icon table holds. The
// keys need a leading slash, unlike the bare names in bundle_icons. The SVG is never considered,
// so this returns null when none of the three PNGs is present.
const Asset* AppContext::default_window_icon() const {
    for (const char* key : {"/128x128@2x.png", "/128x128.png", "/32x32.png"})
        if (const Asset* a = icons.find(key)) return a;
    return nullptr;
}

std::string build_content_security_policy(const std::vector<std::string>& script_hashes,
                                          const std::vector<std::string>& inline_hashes) {
    std::string script_src = "script-src 'self' ";
    script_src += kTooltipScriptOrigin;
    script_src += " 'wasm-unsafe-eval'";
    // Hashes are appended exactly as given, one space apart, and no quoting is added here. With
    // both lists empty the directive holds only 'self', the tooltip origin and 'wasm-unsafe-eval'.
    for (const std::string& h : script_hashes) script_src += " " + h;
    for (const std::string& h : inline_hashes) script_src += " " + h;
    return "default-src 'self'; " + script_src +
           "; worker-src 'self'; connect-src 'self' https: wss:; img-src 'self' data: blob: https:; "
           "style-src 'self' 'unsafe-inline' https:; font-src 'self' data: https:; media-src 'self' data: blob:; "
           "object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'";
}

std::string with_loopback_connect(std::string_view policy) {
    static constexpr std::string_view kConnect = "connect-src 'self' https: wss:";
    std::string out(policy);
    auto at = out.find(kConnect);
    if (at != std::string::npos) out.insert(at + kConnect.size(), " http://127.0.0.1:* ws://127.0.0.1:*");
    return out;
}

AppContext create_app_context(const EmbeddedAssets& embedded) {
    AppConfig config = default_app_config();
    AssetTable assets(embedded);
    // Copies the descriptor and replaces only its rows with the icon rows, so the icon table reads
    // the same blob through a separate index.
    EmbeddedAssets icon_view = embedded;
    icon_view.rows = embedded.icon_rows;
    AssetTable icons(icon_view);
    std::vector<std::string> hashes(embedded.script_hashes.begin(), embedded.script_hashes.end());
    std::vector<std::string> inline_hashes(embedded.inline_script_hashes.begin(), embedded.inline_script_hashes.end());
    std::string csp = build_content_security_policy(hashes, inline_hashes);
    // Name and version are copied out first because config itself is moved into the result below.
    std::string name = config.product_name;
    std::string version = config.version;
    return AppContext{std::move(config), default_permission_set(), std::move(assets), std::move(icons),
                      std::move(hashes), std::move(inline_hashes), std::move(csp), std::move(name), std::move(version)};
}

} // namespace quellmir::shell
