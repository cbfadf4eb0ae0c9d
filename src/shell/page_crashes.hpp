#pragma once
// What the shell does when a window's page dies: it starts the page again, but only a few times
// in a short span; a page that keeps dying is replaced by a page that says why.
#include <chrono>
#include <deque>
#include <string>

namespace quellmir::shell {

enum class PageEnd { crashed, out_of_memory, ended_by_program };

class PageCrashes {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxReloads = 3;
    static constexpr std::chrono::minutes kSpan{5};

    // True: reload the page. False: the page died more than kMaxReloads times within kSpan.
    bool should_reload(Clock::time_point now);

  private:
    std::deque<Clock::time_point> m_reloads;
};

// The page shown instead of the app once reloading has stopped: plain text, no script.
std::string page_given_up_html(PageEnd why);

} // namespace quellmir::shell
