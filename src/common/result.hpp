/*
 * Holds either a T or an Error message in one variant; ok() and the bool conversion tell which.
 * value() and error() use std::get, so calling the one that does not match throws
 * std::bad_variant_access.
 */
#pragma once
// A value or a plain, human-readable error text: how native code reports failures.
#include <string>
#include <utility>
#include <variant>

namespace quellmir {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
  public:
    // Both constructors are implicit, so a function can return its T or fail(...) directly.
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_v); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(m_v); }
    const T& value() const { return std::get<T>(m_v); }
    const std::string& error() const { return std::get<Error>(m_v).message; }

  private:
    std::variant<T, Error> m_v;
};

// Status carries no payload; ok_status() is its success value.
struct Unit {};
using Status = Result<Unit>;

inline Status ok_status() { return Status(Unit{}); }
inline Error fail(std::string message) { return Error{std::move(message)}; }

} // namespace quellmir
