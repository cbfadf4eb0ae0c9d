#pragma once
// Where native events leave for the web views. Callable from any thread.
#include <string_view>

#include <nlohmann/json.hpp>

namespace quellmir::platform {

class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

} // namespace quellmir::platform
