#pragma once
// The single-instance guard on Unix: a lock file held for the process's life and a socket beside it,
// both in a folder only this user can enter.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/instance.hpp"

namespace quellmir::platform::unix_host {

class UnixSingleInstance final : public SingleInstance {
  public:
    // `dir` is made (mode 0700) when missing; `name` tells apart programs with different data folders.
    UnixSingleInstance(std::string dir, std::string name, std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~UnixSingleInstance() override;
    UnixSingleInstance(const UnixSingleInstance&) = delete;
    UnixSingleInstance& operator=(const UnixSingleInstance&) = delete;

    Result<InstanceRole> claim(std::function<void()> on_show) override;

    std::string socket_path() const { return m_dir + "/" + m_name + ".sock"; }
    std::string lock_path() const { return m_dir + "/" + m_name + ".lock"; }

  private:
    Result<InstanceRole> hand_over();
    void listen_loop(std::function<void()> on_show);
    void serve(int conn, const std::function<void()>& on_show);

    std::string m_dir;
    std::string m_name;
    std::chrono::milliseconds m_wait;
    int m_lock = -1;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// $XDG_RUNTIME_DIR/<identifier> when that is an absolute path, else /tmp/<identifier>-<uid>.
std::string instance_dir(const char* xdg_runtime_dir, const std::string& identifier);
// A short name for a data folder, the same on every start.
std::string instance_name(const std::string& data_dir);

} // namespace quellmir::platform::unix_host
