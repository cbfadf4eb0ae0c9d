#pragma once
// The stream a custom-scheme answer is read from. The web view hands each piece it reads to the page in one
// message; a piece too large for its socket message (4 KiB) travels in a shared-memory mapping of its own,
// whose set-up and tear-down cost far more than the copy (a 4 MB answer took 5–10 times as long).
#include <gio/gio.h>

namespace quellmir::platform::gtk {

// Small enough that a piece and its message header fit one socket message.
inline constexpr gsize kAnswerPiece = 3840;

// A memory stream over `bytes` (a reference is taken) whose reads return at most `piece` bytes each.
GInputStream* piece_stream_new(GBytes* bytes, gsize piece = kAnswerPiece);

} // namespace quellmir::platform::gtk
