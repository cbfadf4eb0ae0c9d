#pragma once
// The asset table the build step links into the program.
#include "shell/app_config.hpp"
#include "shell/assets.hpp"

namespace quellmir::shell {

// Defined by the generated asset object of the program being linked.
const EmbeddedAssets& embedded_assets();

inline AppContext create_app_context() { return create_app_context(embedded_assets()); }

} // namespace quellmir::shell
