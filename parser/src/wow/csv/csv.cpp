#include "csv.hpp"

#include <cstring>

#include "../../lib/bytescan.hpp"
#include "../text/text.hpp"

namespace qp {

namespace {
// Bit i of the result: the parity of the set bits of x at or below i.
inline uint64_t prefix_xor(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// Needs room for one more field (made once per line).
inline __attribute__((always_inline)) void add_field(FieldList* out, FieldText*& dst, const char* p, size_t len,
                                                     bool quoted) {
    if (!quoted) {
        // fast path: nothing to trim when both ends are plain visible ASCII
        if (len && (static_cast<unsigned char>(p[0]) - 0x21u) < 0x5Eu &&
            (static_cast<unsigned char>(p[len - 1]) - 0x21u) < 0x5Eu) {
        } else {
            std::string_view t = text::trim_white_space({p, len});
            p = t.data();
            len = t.size();
        }
        bool nil = len == 3 && p[0] == 'n' && p[1] == 'i' && p[2] == 'l';
        *dst++ = FieldText{p, static_cast<uint32_t>(len), nil};
        return;
    }
    if (len > 1) {
        // an ASCII byte is a character of its own; a byte that continues none ends one
        const size_t first = static_cast<unsigned char>(p[0]) < 0x80 ? 1 : text::first_char_length(p, len);
        const size_t last =
            (static_cast<unsigned char>(p[len - 1]) & 0xC0) != 0x80 ? 1 : text::last_char_length(p, len);
        if (first + last >= len) {
            p += len;
            len = 0;
        } else {
            p += first;
            len -= first + last;
        }
    }
    // a doubled quote: two quotes side by side
    bool doubled = false;
#if defined(__wasm__)
    // the module's memchr is a byte loop behind a call: one block's mask instead
    if (len > 1 && len <= 64 && reinterpret_cast<uintptr_t>(out->readable_end) >= reinterpret_cast<uintptr_t>(p) + 64) {
        const uint64_t q = bytescan::mask_full<'"'>(p) & (len == 64 ? ~uint64_t(0) : (uint64_t(1) << len) - 1);
        doubled = (q & (q >> 1)) != 0;
    } else
#endif
    {
        const char* dq = len > 1 ? static_cast<const char*>(std::memchr(p, '"', len)) : nullptr;
        for (; dq && dq + 1 < p + len; dq = static_cast<const char*>(std::memchr(dq + 1, '"', p + len - dq - 1))) {
            if (dq[1] == '"') {
                doubled = true;
                break;
            }
        }
    }
    if (!doubled) {
        *dst++ = FieldText{p, static_cast<uint32_t>(len), false};
        return;
    }
    // collapse "" to "; scratch was sized to the line so earlier fields stay valid
    char* to = out->scratch.data() + out->scratch.size();
    size_t k = 0;
    for (size_t i = 0; i < len; ++i) {
        to[k++] = p[i];
        if (p[i] == '"' && i + 1 < len && p[i + 1] == '"') ++i;
    }
    out->scratch.commit(k);
    *dst++ = FieldText{to, static_cast<uint32_t>(k), false};
}
}  // namespace

bool split_csv_fields(std::string_view text, FieldList* out) {
    out->fields.clear();
    out->scratch.clear();
    // 8 bytes spare: a word read from a collapsed field's start stays inside
    out->scratch.reserve(text.size() + 9);
    // a field per comma and one more
    out->fields.reserve(text.size() + 1);
    // the fields are written through a local pointer and taken in at the end: a length kept in
    // memory would be stored and loaded again for every field
    FieldText* const first = out->fields.data();
    FieldText* dst = first;
    const char* s = text.data();
    const size_t n = text.size();
    size_t start = 0;
    bool in_quotes = false, quoted = false;
    uint32_t paren = 0, bracket = 0;
    // Bytes before `resume` are already taken: the second quote of a doubled pair, which may lie
    // in the next block (which then takes the byte-by-byte path too).
    size_t resume = 0;
    for (size_t base = 0; base < n; base += 64) {
        const char* block = s + base;
        const char* limit = out->readable_end;
        uint64_t commas = bytescan::mask_in<','>(block, s + n, limit);
        const uint64_t quotes = bytescan::mask_in<'"'>(block, s + n, limit);
        const uint64_t nests = bytescan::mask_in<'(', ')', '[', ']'>(block, s + n, limit);
        if (!nests && !quotes && !in_quotes && !quoted && paren == 0 && bracket == 0 && resume <= base) {
            // A block of plain fields (most blocks): every comma ends one.
            for (; commas; commas &= commas - 1) {
                const size_t i = base + static_cast<size_t>(bytescan::lowest(commas));
                add_field(out, dst, s + start, i - start, false);
                start = i + 1;
            }
            continue;
        }
        if (!nests && paren == 0 && bracket == 0 && resume <= base) {
            // Outside lists a byte lies inside quotes by the parity of the quotes up
            // to it (a doubled quote toggles twice); a field with any quote in it is quoted.
            const uint64_t inside = prefix_xor(quotes) ^ (in_quotes ? ~uint64_t(0) : 0);
            uint64_t pending = quotes;
            for (commas &= ~inside; commas; commas &= commas - 1) {
                const int b = bytescan::lowest(commas);
                const uint64_t before = (uint64_t(1) << b) - 1;
                const size_t i = base + static_cast<size_t>(b);
                const uint64_t mine = pending & before;
                if (!(quoted || mine)) {
                    add_field(out, dst, s + start, i - start, false);
                } else if (start >= base && i - start > 2 && s[start] == '"' && s[i - 1] == '"' &&
                           !(mine & ~(uint64_t(1) << (start - base)) & ~(uint64_t(1) << (b - 1)))) {
                    // "text" with no other quote in it (the field lies in this block): nothing to collapse
                    *dst++ = FieldText{s + start + 1, static_cast<uint32_t>(i - start - 2), false};
                } else {
                    add_field(out, dst, s + start, i - start, true);
                }
                pending &= ~before;
                start = i + 1;
                quoted = false;
            }
            quoted = quoted || pending;
            in_quotes = inside >> 63;
            continue;
        }
        const uint64_t others = quotes | nests;
        for (uint64_t m = commas | others; m; m &= m - 1) {
            const size_t i = base + static_cast<size_t>(bytescan::lowest(m));
            if (i < resume) continue;
            const char c = s[i];
            if (in_quotes) {
                if (c == '"') {
                    if (i + 1 < n && s[i + 1] == '"') resume = i + 2;
                    else in_quotes = false;
                }
                continue;
            }
            switch (c) {
                case ',':
                    if (paren == 0 && bracket == 0) {
                        add_field(out, dst, s + start, i - start, quoted);
                        start = i + 1;
                        quoted = false;
                    }
                    break;
                case '"':
                    in_quotes = true;
                    quoted = true;
                    break;
                case '(':
                    ++paren;
                    break;
                case ')':
                    if (paren) --paren;
                    break;
                case '[':
                    if (paren == 0) ++bracket;
                    break;
                case ']':
                    if (paren == 0 && bracket) --bracket;
                    break;
                default:
                    break;
            }
        }
    }
    if (in_quotes) {
        out->fields.commit(static_cast<size_t>(dst - first));
        return false;
    }
    add_field(out, dst, s + start, n - start, quoted);
    out->fields.commit(static_cast<size_t>(dst - first));
    return true;
}

}  // namespace qp
