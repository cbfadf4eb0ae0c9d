#pragma once
// Events on their way to the web views: filled from any thread, drained on the main thread.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/event_sink.hpp"

namespace quellmir::shell {

struct QueuedEvent {
    std::string name;
    std::string payload_json; // serialised at emission, so later changes to the caller's data don't leak in
};

class EventQueue final : public platform::EventSink {
  public:
    // `wake` runs (outside the lock) when the queue turns non-empty; it should schedule a drain.
    explicit EventQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

    void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
    // Everything queued so far, in emission order.
    std::vector<QueuedEvent> drain();

  private:
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::vector<QueuedEvent> m_items;
};

} // namespace quellmir::shell
