#pragma once
// One running program per user and data folder: a later start hands over to the one that runs.
#include <functional>

#include "common/result.hpp"

namespace quellmir::platform {

enum class InstanceRole {
    first,       // this process runs; later starts reach it through `on_show`
    handed_over, // a running process was asked to show its window; this one should end
    unanswered,  // a process runs but did not take the request; this one should end all the same
};

class SingleInstance {
  public:
    virtual ~SingleInstance() = default;
    // `on_show` is called on a thread of the guard's own each time a later start asks for the window.
    virtual Result<InstanceRole> claim(std::function<void()> on_show) = 0;
};

} // namespace quellmir::platform
