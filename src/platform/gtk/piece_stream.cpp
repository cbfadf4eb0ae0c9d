#include "platform/gtk/piece_stream.hpp"

#include <algorithm>

namespace quellmir::platform::gtk {
namespace {

struct QuellmirPieceStream {
    GMemoryInputStream parent;
    gsize piece;
};

struct QuellmirPieceStreamClass {
    GMemoryInputStreamClass parent_class;
};

// The type name is process-wide, hence the prefix.
G_DEFINE_TYPE(QuellmirPieceStream, quellmir_piece_stream, G_TYPE_MEMORY_INPUT_STREAM)

// Every read goes through here: the blocking one and the pollable one the async reads use.
gssize piece_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    gsize piece = reinterpret_cast<QuellmirPieceStream*>(stream)->piece;
    return G_INPUT_STREAM_CLASS(quellmir_piece_stream_parent_class)->read_fn(stream, buffer, std::min(count, piece), cancellable, error);
}

void quellmir_piece_stream_class_init(QuellmirPieceStreamClass* klass) { G_INPUT_STREAM_CLASS(klass)->read_fn = piece_read; }

void quellmir_piece_stream_init(QuellmirPieceStream* self) { self->piece = kAnswerPiece; }

} // namespace

GInputStream* piece_stream_new(GBytes* bytes, gsize piece) {
    auto* stream = static_cast<QuellmirPieceStream*>(g_object_new(quellmir_piece_stream_get_type(), nullptr));
    stream->piece = std::max<gsize>(piece, 1);
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
    return G_INPUT_STREAM(stream);
}

} // namespace quellmir::platform::gtk
