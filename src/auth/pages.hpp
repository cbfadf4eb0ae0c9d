/*
 * Builds the two fixed HTML pages shown in the browser after the sign-in redirect, and wraps
 * either one in a complete HTTP/1.1 reply. Both pages share one head macro, which is undefined
 * right after use so it reaches no other code.
 */
#pragma once
// The two pages the browser sees after the sign-in redirect, and the HTTP answer around them.
#include <string>
#include <string_view>

namespace quellmir::auth {

#define QUELLMIR_PAGE_HEAD                                                                                   \
    "<!doctype html><meta charset=utf-8><body "                                                              \
    "style=\"font-family:sans-serif;background:#0e1116;color:#e8e8ea;"                                       \
    "text-align:center;padding-top:80px\"><h2>Quellmir</h2>"

inline constexpr std::string_view SIGNED_IN_PAGE =
    QUELLMIR_PAGE_HEAD "<p>You're signed in. You can close this tab and return to the app.</p></body>";
inline constexpr std::string_view SIGN_IN_FAILED_PAGE =
    QUELLMIR_PAGE_HEAD "<p>Sign-in failed or was cancelled. You can close this tab.</p></body>";

#undef QUELLMIR_PAGE_HEAD

// These pin each page's byte length, so any change to the page text must update the counts too.
static_assert(SIGNED_IN_PAGE.size() == 234);
static_assert(SIGN_IN_FAILED_PAGE.size() == 227);

inline std::string http_answer(std::string_view page) {
    // Content-Length is the page's byte count and the connection closes after it; for
    // SIGNED_IN_PAGE the header reads "Content-Length: 234".
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    out += std::to_string(page.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += page;
    return out;
}

} // namespace quellmir::auth
