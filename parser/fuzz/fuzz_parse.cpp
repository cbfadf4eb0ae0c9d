// Any bytes through the whole record path; the store's invariants must hold afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lib/core.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t count = qp::core::parse(reinterpret_cast<const char*>(data), size);
    const qp::ParsedLog& log = *qp::core::current().value;
    if (log.side_offsets.size() != count + 1 || log.side_offsets[count] != log.side_name.size()) std::abort();
    for (size_t i = 0; i < count; ++i)
        if (log.side_offsets[i] > log.side_offsets[i + 1]) std::abort();
    for (size_t i = 0; i < log.side_name.size(); ++i) {
        uint8_t kind = log.side_kind[i];
        if (kind > 5 || log.side_name[i] >= log.intern_count()) std::abort();
        if ((kind == 4 || kind == 5) && static_cast<uint64_t>(log.side_ival[i]) >= log.intern_count()) std::abort();
    }
    if (log.intern_text(0).size() != 0) std::abort();
    qp::core::reset();
    return 0;
}
