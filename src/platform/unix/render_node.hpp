#pragma once
// Whether the web view paints without GL. With no GPU render node, Mesa runs the view's GL compositing on the
// CPU (llvmpipe), which costs more per frame than the page itself; plain software painting is far cheaper.
#include <functional>
#include <string>

namespace quellmir::platform::unix_host {

// True when `dri_dir` holds a GPU render node (renderD*) this user may open.
bool has_render_node(const std::string& dri_dir = "/dev/dri");

// Reads one environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// True when the web view should never use hardware acceleration: no render node, and the environment has
// not already chosen the compositing mode (that choice wins either way).
bool paint_in_software(bool render_node, const EnvLookup& env);

} // namespace quellmir::platform::unix_host
