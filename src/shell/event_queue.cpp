/*
 * Buffers events emitted from any thread and hands them over in one batch per drain.
 */
#include "shell/event_queue.hpp"

#include "shell/ipc.hpp"

namespace quellmir::shell {

void EventQueue::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    QueuedEvent ev{std::string(name), to_json_text(payload)};
    bool was_empty;
    {
        std::lock_guard lock(m_mutex);
        was_empty = m_items.empty();
        m_items.push_back(std::move(ev));
    }
    // The wake callback runs only when the queue goes from empty to non-empty, so a burst of emits
    // before a drain causes one wake. It is called after the lock is released.
    if (was_empty && m_wake) m_wake();
}

std::vector<QueuedEvent> EventQueue::drain() {
    std::lock_guard lock(m_mutex);
    std::vector<QueuedEvent> out;
    // The swap leaves the queue empty, so the next emit triggers a wake again.
    out.swap(m_items);
    return out;
}

} // namespace quellmir::shell
