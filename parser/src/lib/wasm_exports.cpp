// The module's exports: i32 addresses and counts over the core API. wasm32 only.
#include <cstdint>

#include "core.hpp"

// A call that traps (out of memory) never runs its epilogues, so the shadow stack pointer stays
// where the trap left it. The host enters every export with an empty stack, so the calls that
// can go deep put the pointer back to the top first. Their own bodies keep no stack frame.
__asm__(".globaltype __stack_pointer, i32\n");

namespace {
using qp::ParsedLog;

constinit uint32_t g_stack_top = 0;

__attribute__((always_inline)) inline void restore_stack() {
    uint32_t sp;
    __asm__ volatile("global.get __stack_pointer\n\tlocal.set %0" : "=r"(sp));
    if (!g_stack_top) g_stack_top = sp;  // the first call of the instance sees the untouched pointer
    else if (sp != g_stack_top) __asm__ volatile("local.get %0\n\tglobal.set __stack_pointer" : : "r"(g_stack_top));
}

const ParsedLog& log_or_trap() {
    auto got = qp::core::current();
    if (got.error) qp::fatal(got.error);
    return *got.value;
}
int32_t addr(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }
int32_t count(size_t n) { return static_cast<int32_t>(n); }
}  // namespace

#define QP_EXPORT(name) extern "C" __attribute__((export_name(#name))) int32_t name
#define QP_COLUMN(name, expr) \
    QP_EXPORT(name)() { return addr(log_or_trap().expr.data()); }

extern "C" __attribute__((export_name("reset"))) void reset() {
    restore_stack();
    qp::core::reset();
}

// Sizes arrive as i32; read unsigned so a size of 2^31 or more is refused, not wrapped.
QP_EXPORT(alloc)(uint32_t size) {
    restore_stack();
    auto got = qp::core::alloc(size);
    if (got.error) qp::fatal(got.error);
    return addr(got.value);
}
extern "C" __attribute__((export_name("dealloc"))) void dealloc(uint32_t address, uint32_t size) {
    restore_stack();
    auto got = qp::core::dealloc(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size);
    if (got.error) qp::fatal(got.error);
}
QP_EXPORT(parse)(uint32_t address, uint32_t length) {
    restore_stack();
    return count(qp::core::parse(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), length));
}
// The same parse in pieces: the caller copies each piece into a small block of its own and feeds it, so the
// whole log never sits in the module's memory.
extern "C" __attribute__((export_name("parse_begin"))) void parse_begin(uint32_t total_length) {
    restore_stack();
    qp::core::begin(total_length);
}
extern "C" __attribute__((export_name("parse_feed"))) void parse_feed(uint32_t address, uint32_t length) {
    restore_stack();
    qp::core::feed(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), length);
}
QP_EXPORT(parse_end)() {
    restore_stack();
    return count(qp::core::end());
}

QP_EXPORT(event_count)() { return count(log_or_trap().record_count()); }
QP_COLUMN(col_ts_ptr, ts)
QP_COLUMN(col_event_type_ptr, event_type)
QP_COLUMN(col_record_kind_ptr, record_kind)
QP_COLUMN(col_format_ptr, format)
QP_COLUMN(col_source_guid_ptr, source_guid)
QP_COLUMN(col_source_name_ptr, source_name)
QP_COLUMN(col_source_flags_ptr, source_flags)
QP_COLUMN(col_source_raid_ptr, source_raid)
QP_COLUMN(col_target_guid_ptr, target_guid)
QP_COLUMN(col_target_name_ptr, target_name)
QP_COLUMN(col_target_flags_ptr, target_flags)
QP_COLUMN(col_target_raid_ptr, target_raid)
QP_COLUMN(col_spell_id_ptr, spell_id)
QP_COLUMN(col_spell_name_ptr, spell_name)
QP_COLUMN(col_spell_school_ptr, spell_school)
QP_COLUMN(col_amount_ptr, amount)
QP_EXPORT(record_wide_len)() { return count(log_or_trap().record_wide.size()); }
QP_COLUMN(record_wide_ptr, record_wide)
QP_COLUMN(record_wide_at_ptr, record_wide_at)
QP_EXPORT(side_len)() { return count(log_or_trap().side_field.size()); }
QP_COLUMN(side_offsets_ptr, side_offsets)
QP_COLUMN(side_field_ptr, side_field)
QP_EXPORT(field_count)() { return count(qp::kFieldCount); }
QP_COLUMN(field_names_ptr, field_names)
QP_EXPORT(side_other_len)() { return count(log_or_trap().side_other_name.size()); }
QP_COLUMN(side_other_name_ptr, side_other_name)
QP_COLUMN(side_other_at_ptr, side_other_at)
QP_COLUMN(side_kind_ptr, side_kind)
QP_COLUMN(side_value_ptr, side_value)
QP_EXPORT(side_float_len)() { return count(log_or_trap().side_float.size()); }
QP_COLUMN(side_float_ptr, side_float)
QP_EXPORT(side_wide_len)() { return count(log_or_trap().side_wide.size()); }
QP_COLUMN(side_wide_ptr, side_wide)
QP_COLUMN(side_wide_at_ptr, side_wide_at)
QP_EXPORT(intern_count)() { return count(log_or_trap().intern_count()); }
QP_COLUMN(intern_bytes_ptr, intern_bytes)
QP_EXPORT(intern_bytes_len)() { return count(log_or_trap().intern_bytes.size()); }
QP_COLUMN(intern_offsets_ptr, intern_offsets)
QP_EXPORT(actor_count)() { return count(log_or_trap().actor_guid.size()); }
QP_COLUMN(actor_guid_ptr, actor_guid)
QP_COLUMN(actor_name_ptr, actor_name)
QP_EXPORT(spell_count)() { return count(log_or_trap().spell_ids.size()); }
QP_COLUMN(spell_id_ptr, spell_ids)
QP_COLUMN(spell_name_ptr, spell_names)
