/*
 * Decides whether a dead page is reloaded by keeping recent reload times in a sliding window, and
 * builds the fixed page shown once reloading stops.
 */
#include "shell/page_crashes.hpp"

namespace quellmir::shell {

bool PageCrashes::should_reload(Clock::time_point now) {
    while (!m_reloads.empty() && now - m_reloads.front() >= kSpan) m_reloads.pop_front();
    if (m_reloads.size() >= std::size_t(kMaxReloads)) return false;
    m_reloads.push_back(now);
    return true;
}

std::string page_given_up_html(PageEnd why) {
    const char* reason = why == PageEnd::out_of_memory      ? "it ran out of memory"
                         : why == PageEnd::ended_by_program ? "its process was ended"
                                                            : "its process crashed";
    return std::string("<!doctype html><meta charset=utf-8><title>Quellmir stopped</title>"
                       "<body style=\"background:#0e1116;color:#e6e6e6;font:16px sans-serif;padding:24px\">"
                       "<h1 style=\"font-size:20px\">Quellmir's page keeps stopping</h1><p>The page stopped because ") +
           reason + ". It was started again " + std::to_string(PageCrashes::kMaxReloads) +
           " times and stopped again each time, so it is not started again.</p>"
           "<p>Quit Quellmir from its tray menu and start it again.</p></body>";
}

} // namespace quellmir::shell
