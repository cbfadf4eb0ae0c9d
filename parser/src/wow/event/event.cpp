/*
 * Turns the split fields of one combat-log line into a Record plus typed side values stored in a
 * ParsedLog. plan_event classifies an event name once per layout into an EventPlan, covering
 * prefix, suffix, the _SUPPORT form and special events, and EventPlans caches these plans by event
 * type id. read_event_fields then reads the source and target units, the spell triple, the
 * optional advanced block and the suffix's schema table in that order, because each part starts at
 * the column where the previous one ended. SideWriter pushes the side values into the store and
 * keeps the amount and baseAmount candidates that become Record::amount. SPELL_ABSORBED and the
 * special events take their own paths.
 */
#include "event.hpp"

#include <utility>

#include "../../lib/inline.hpp"
#include "../text/text.hpp"

namespace qp {

namespace {
// Matched against the full name, not the base, so an event with a _SUPPORT ending never counts as
// special.
constexpr std::string_view kSpecialNames[] = {
    "ARENA_MATCH_END", "ARENA_MATCH_START", "CHALLENGE_MODE_END", "CHALLENGE_MODE_START", "COMBAT_LOG_VERSION",
    "COMBATANT_INFO",  "EMOTE",             "ENCOUNTER_END",      "ENCOUNTER_START",      "MAP_CHANGE",
    "STAGGER_CLEAR",   "UNIT_HEALTH",       "WORLD_MARKER_PLACED", "WORLD_MARKER_REMOVED", "ZONE_CHANGE"};

struct PrefixName {
    std::string_view text;
    Prefix prefix;
};
// Order matters: SPELL is also a prefix of the SPELL_PERIODIC_ and SPELL_BUILDING_ names, so the
// longer prefixes must be tried first, or those events would be read as Spell with suffixes such
// as _PERIODIC_DAMAGE.
constexpr PrefixName kPrefixes[] = {{"SPELL_PERIODIC", Prefix::SpellPeriodic},
                                    {"SPELL_BUILDING", Prefix::SpellBuilding},
                                    {"SPELL", Prefix::Spell},
                                    {"RANGE", Prefix::Range},
                                    {"SWING", Prefix::Swing},
                                    {"ENVIRONMENTAL", Prefix::Environmental}};

// Prefixes whose lines carry a spell id, name and school right after the two units; Swing and
// Environmental lines do not.
bool has_spell_fields(Prefix p) {
    return p == Prefix::SpellPeriodic || p == Prefix::SpellBuilding || p == Prefix::Spell || p == Prefix::Range;
}
}  // namespace

// Example: SPELL_PERIODIC_HEAL_SUPPORT gives support, base SPELL_PERIODIC_HEAL, prefix
// SpellPeriodic and suffix _HEAL, and the suffix keeps its leading underscore.
EventClass classify_event(std::string_view name) {
    EventClass c;
    c.full = name;
    c.base = name;
    // Strips a trailing _SUPPORT so the remaining rules see the plain event, while full keeps the
    // name as written.
    if (name.size() >= 8 && name.substr(name.size() - 8) == "_SUPPORT") {
        c.support = true;
        c.base = name.substr(0, name.size() - 8);
    }
    // These names have no prefix of their own but carry spell fields, so they are mapped onto
    // Spell with a damage or missed suffix and return before the special and prefix checks.
    if (c.base == "DAMAGE_SHIELD" || c.base == "DAMAGE_SPLIT" || c.base == "DAMAGE_SHIELD_MISSED") {
        c.prefix = Prefix::Spell;
        c.suffix = c.base == "DAMAGE_SHIELD_MISSED" ? std::string_view("_MISSED") : std::string_view("_DAMAGE");
        c.spell_fields = true;
        return c;
    }
    for (std::string_view s : kSpecialNames)
        if (name == s) c.special = true;
    for (const PrefixName& p : kPrefixes) {
        // A prefix counts only when the base is longer than it and an underscore follows it, so a
        // bare SPELL or a name such as SPELLX_DAMAGE matches nothing and keeps Prefix::None.
        if (c.base.size() > p.text.size() && c.base.substr(0, p.text.size()) == p.text && c.base[p.text.size()] == '_') {
            c.prefix = p.prefix;
            c.suffix = c.base.substr(p.text.size());
            break;
        }
    }
    c.spell_fields = has_spell_fields(c.prefix);
    return c;
}

// Types one field by its schema kind, and end bounds how far the text readers may look past the
// field. Strings and int lists keep a view into the field's own bytes (the input or FieldList
// scratch), so that value is only good while those bytes live.
FieldValue type_field(const FieldText& f, FieldKind kind, const char* end) {
    FieldValue v;
    // A nil field returns the default value without trying any reader.
    if (f.nil) return v;
    std::string_view s = f.view();
    switch (kind) {
        case FieldKind::String:
            v.kind = SideKind::String;
            v.text = s;
            break;
        case FieldKind::IntList:
            v.kind = SideKind::IntArray;
            v.text = s;
            break;
        case FieldKind::Integer:
            if (text::read_int(f.p, f.len, end, &v.ival)) v.kind = SideKind::Int;
            break;
        case FieldKind::HexFlags:
            if (text::read_hexflags(f.p, f.len, end, &v.ival)) v.kind = SideKind::Int;
            break;
        case FieldKind::School:
            if (text::read_school(f.p, f.len, end, &v.ival)) v.kind = SideKind::Int;
            break;
        case FieldKind::Float:
            if (text::read_float(f.p, f.len, end, &v.fval)) v.kind = SideKind::Float;
            break;
        case FieldKind::Boolean:
        case FieldKind::Flag: {
            bool b = false;
            if (text::parse_bool(s, &b)) {
                v.kind = SideKind::Bool;
                v.ival = b ? 1 : 0;
            }
            break;
        }
    }
    // A failed read leaves the kind Null, and whatever a reader may have written into ival is
    // cleared, so every absent value carries 0.
    if (v.kind == SideKind::Null) v.ival = 0;
    return v;
}

// An index past the last field reads as an absent value rather than an error.
FieldValue read_typed_field(const FieldList& fields, size_t index, FieldKind kind) {
    if (index >= fields.size()) return FieldValue{};
    return type_field(fields[index], kind, fields.readable_end);
}

namespace {

// Integers joined by "|", at least two: the power fields of a unit with more than one resource.
bool is_power_list(std::string_view s) {
    // Each part is an optional minus followed by 1 to 18 digits, which always fits int64, and
    // parts are joined by single bars. Example: "191|7" gives two parts and true, "3" gives one
    // part and false, and "3|" fails on its empty second part.
    size_t parts = 0;
    size_t i = 0;
    while (true) {
        if (i < s.size() && s[i] == '-') ++i;
        const size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits || i - digits > 18) return false;
        ++parts;
        if (i == s.size()) return parts >= 2;
        if (s[i] != '|') return false;
        ++i;
    }
}

// Writes the side values of one record and keeps the amount rule's candidates.
struct SideWriter {
    ParsedLog& store;
    // The record's source and target GUID fields and their ids (0: none): the advanced block's
    // first GUID nearly always repeats one of them, which spares hashing it.
    const FieldText* unit_text[2] = {nullptr, nullptr};
    // Ids of the source and target GUIDs, set only when the advanced block is read; an id of 0
    // turns the shortcut off for that side.
    uint32_t unit_id[2] = {0, 0};
    // Candidates for Record::amount: only the first amount written is kept, while baseAmount keeps
    // the last one written.
    bool have_amount = false;
    int64_t amount = 0;
    bool have_base = false;
    int64_t base_amount = 0;

    // Called only for Int values, so a nil or unreadable amount never becomes a candidate.
    void note_amount(Field name, int64_t value) {
        if (name == Field::amount && !have_amount) {
            have_amount = true;
            amount = value;
        } else if (name == Field::baseAmount) {
            have_base = true;
            base_amount = value;
        }
    }
    // Strings and int lists are interned and stored by their id, with the last text seen for the
    // same field passed to intern_again along with the new one.
    void write(Field name, const FieldValue& v) {
        int64_t ival = v.ival;
        if (v.kind == SideKind::String || v.kind == SideKind::IntArray)
            ival = store.intern_again(store.last_text(name), v.text);
        if (v.kind == SideKind::Int) note_amount(name, v.ival);
        store.push_side(name, v.kind, ival, v.kind == SideKind::Float ? v.fval : 0.0);
    }
    void write_field(const FieldList& fields, size_t index, Field name, FieldKind kind) {
        write(name, read_typed_field(fields, index, kind));
    }
    // Sequential table from `start`; entries past the field count write nothing.
    void table(const FieldList& fields, size_t start, const SchemaTable& t) {
        // Example: a table of 10 entries starting at column 12 on a 17-field line writes only 5
        // values, for fields 12 to 16.
        if (start >= fields.size()) return;
        const size_t count = t.count < fields.size() - start ? t.count : fields.size() - start;
        // room for the whole run up front; interning texts on the way leaves the side columns alone
        store.side_room(count);
        // The slots are taken after side_room, filled in the loop and committed with count only
        // once the loop ends; slot k belongs to side index out.first + k.
        const ParsedLog::SideSlots out = store.side_slots();
        const char* end = fields.readable_end;
        for (size_t k = 0; k < count; ++k) {
            // type_field's rules, written straight into the side value
            const FieldSchema& e = t.entries[k];
            const FieldText& f = fields[start + k];
            SideKind kind = SideKind::Null;
            int64_t ival = 0;
            double fval = 0;
            if (!f.nil) {
                switch (e.kind) {
                    case FieldKind::String:
                        kind = SideKind::String;
                        ival = store.intern_again(store.last_text(e.name), f.view());
                        break;
                    case FieldKind::IntList:
                        kind = SideKind::IntArray;
                        ival = store.intern(f.view());
                        break;
                    case FieldKind::Integer:
                        if (text::read_int(f.p, f.len, end, &ival)) kind = SideKind::Int;
                        break;
                    case FieldKind::HexFlags:
                        if (text::read_hexflags(f.p, f.len, end, &ival)) kind = SideKind::Int;
                        break;
                    case FieldKind::School:
                        if (text::read_school(f.p, f.len, end, &ival)) kind = SideKind::Int;
                        break;
                    case FieldKind::Float:
                        if (text::read_float(f.p, f.len, end, &fval)) kind = SideKind::Float;
                        break;
                    case FieldKind::Boolean:
                    case FieldKind::Flag: {
                        bool b = false;
                        if (text::parse_bool(f.view(), &b)) {
                            kind = SideKind::Bool;
                            ival = b ? 1 : 0;
                        }
                        break;
                    }
                }
                if (kind == SideKind::Null) ival = 0;
                if (kind != SideKind::Float) fval = 0;
            }
            if (kind == SideKind::Int) note_amount(e.name, ival);
            // Registers the field name with the store before its id goes into the names slot.
            store.field_id(e.name);
            out.names[k] = static_cast<uint8_t>(e.name);
            out.kinds[k] = static_cast<uint8_t>(kind);
            out.values[k] = store.side_slot(kind, ival, fval, out.first + k);
        }
        store.commit_sides(count);
    }
    // As table, for a table known at compile time and present whole: each field's reader is chosen
    // while compiling, so a field costs no switch on its kind. Same values, same interning order.
    // `Known`: the table's place in the store's fixed_names_known.
    template <const auto& Entries, size_t Known>
    void table_fixed(const FieldList& fields, size_t start, const SchemaTable& t) {
        // N comes from the compile-time array, not from t.count; when fewer than N fields remain,
        // the runtime table path clips the run instead.
        constexpr size_t N = sizeof(Entries) / sizeof(Entries[0]);
        if (start + N > fields.size()) {
            table(fields, start, t);
            return;
        }
        store.side_room(N);
        const ParsedLog::SideSlots out = store.side_slots();
        const FieldText* f = &fields[start];
        const char* end = fields.readable_end;
        // Flag per table, held in the store: false until one record has written this table's names
        // through field_id.
        bool& known = store.fixed_names_known[Known];
        if (known) {
            // every name has its id (interned by an earlier record, in the same order as here):
            // the values first, then the names, with no lookup among the values
            [&]<size_t... K>(std::index_sequence<K...>) {
                (fixed_field<Entries[K].kind, Entries[K].name, false>(f[K], end, out, K), ...);
                ((out.names[K] = static_cast<uint8_t>(Entries[K].name)), ...);
            }(std::make_index_sequence<N>{});
        } else {
            // First use: names are registered with field_id in table order, then the flag is set
            // so that later records skip those lookups.
            [&]<size_t... K>(std::index_sequence<K...>) {
                (fixed_field<Entries[K].kind, Entries[K].name, true>(f[K], end, out, K), ...);
            }(std::make_index_sequence<N>{});
            known = true;
        }
        store.commit_sides(N);
    }
    template <FieldKind Kind, Field Name, bool WriteName>
    __attribute__((always_inline)) void fixed_field(const FieldText& f, const char* end, const ParsedLog::SideSlots& out,
                                                    size_t k) {
        SideKind kind = SideKind::Null;
        int64_t ival = 0;
        double fval = 0;
        if (!f.nil) {
            if constexpr (Kind == FieldKind::String || Kind == FieldKind::IntList) {
                kind = Kind == FieldKind::String ? SideKind::String : SideKind::IntArray;
                // The infoGuid is compared byte for byte with the source GUID text and then with
                // the target GUID text, and a match reuses that unit's id without interning. An id
                // of 0 skips the comparison, so unit_text is only read when it was set.
                if constexpr (Name == Field::infoGuid) {
                    // equal bytes are the same id
                    if (unit_id[0] && same_text(f, *unit_text[0]))
                        ival = unit_id[0];
                    else if (unit_id[1] && same_text(f, *unit_text[1]))
                        ival = unit_id[1];
                    else
                        ival = store.intern_again(store.last_text(Name), f.view());
                } else {
                    ival = store.intern_again(store.last_text(Name), f.view());
                }
            } else if constexpr (Kind == FieldKind::Integer) {
                // one digit (most of these fields) without the call
                const unsigned d = f.len == 1 ? static_cast<unsigned char>(f.p[0]) - '0' : 10u;
                uint64_t v;
                // d is the byte minus '0' as an unsigned value: a byte below '0' wraps to a huge
                // number and one above '9' exceeds 9, and any length other than 1 forces 10, so d
                // <= 9 means a single digit. Example: "7" gives 7 without a call.
                if (d <= 9) {
                    ival = d;
                    kind = SideKind::Int;
                } else if (f.len >= 2 && f.len <= 8 && reinterpret_cast<uintptr_t>(f.p) + 8 <= reinterpret_cast<uintptr_t>(end) &&
                           text::detail::eight_digits(text::detail::load_word(f.p), f.len, &v)) {
                    // up to eight digits, unsigned: one word, also without the call
                    ival = static_cast<int64_t>(v);
                    kind = SideKind::Int;
                } else if (text::read_int(f.p, f.len, end, &ival)) {
                    kind = SideKind::Int;
                } else if constexpr (Name == Field::powerType || Name == Field::currentPower || Name == Field::maxPower ||
                                     Name == Field::powerCost) {
                    // a unit with two resources (energy and combo points) writes both: "3|4", "191|7"
                    if (is_power_list(f.view())) {
                        // A power field that does not read as one integer but is a bar-joined list
                        // is stored as an interned IntArray instead of staying Null.
                        kind = SideKind::IntArray;
                        ival = store.intern(f.view());
                    }
                }
            } else if constexpr (Kind == FieldKind::HexFlags) {
                if (text::read_hexflags(f.p, f.len, end, &ival)) kind = SideKind::Int;
            } else if constexpr (Kind == FieldKind::School) {
                if (text::read_school(f.p, f.len, end, &ival)) kind = SideKind::Int;
            } else if constexpr (Kind == FieldKind::Float) {
                if (text::read_float(f.p, f.len, end, &fval)) kind = SideKind::Float;
            } else {
                bool b = false;
                if (text::parse_bool(f.view(), &b)) {
                    kind = SideKind::Bool;
                    ival = b ? 1 : 0;
                }
            }
            // Failed reads leave no integer or float behind.
            if (kind == SideKind::Null) ival = 0;
            if (kind != SideKind::Float) fval = 0;
        }
        // Only the two amount fields reach note_amount, and this test is settled while compiling.
        if constexpr (Name == Field::amount || Name == Field::baseAmount)
            if (kind == SideKind::Int) note_amount(Name, ival);
        if constexpr (WriteName) {
            store.field_id(Name);
            out.names[k] = static_cast<uint8_t>(Name);
        }
        out.kinds[k] = static_cast<uint8_t>(kind);
        // Value slot per kind: floats and readable integers go through the store's slot calls;
        // every other case stores the low 32 bits of ival, which holds an intern id for texts and
        // lists, 0 or 1 for booleans and 0 for Null.
        if constexpr (Kind == FieldKind::Float)
            out.values[k] = kind == SideKind::Float ? store.float_slot(fval) : 0;
        else if constexpr (Kind == FieldKind::Integer || Kind == FieldKind::HexFlags || Kind == FieldKind::School)
            out.values[k] = kind == SideKind::Int ? store.int_slot(ival, out.first + k) : static_cast<int32_t>(ival);
        else
            out.values[k] = static_cast<int32_t>(static_cast<uint32_t>(ival));
    }
    static bool same_text(const FieldText& a, const FieldText& b) {
        return a.len == b.len && same_bytes(a.p, b.p, a.len);
    }
    // Source for Record::amount: the first amount if there was one, otherwise the last baseAmount,
    // otherwise 0.
    double amount_column() const {
        if (have_amount) return static_cast<double>(amount);
        if (have_base) return static_cast<double>(base_amount);
        return 0;
    }
};

// A missing or nil field reads as an empty view, which callers treat as absent.
std::string_view text_or_empty(const FieldList& fields, size_t i) {
    if (i >= fields.size() || fields[i].nil) return {};
    return fields[i].view();
}

// flags_or_absent past its usual shapes; out of line, so the usual ones need no stack frame
QP_WASM_NOINLINE int64_t flags_in_full(const FieldList& fields, size_t i) {
    // A nil, missing or unreadable field gives kAbsent64.
    int64_t v;
    if (i < fields.size() && !fields[i].nil && text::read_school(fields[i].p, fields[i].len, fields.readable_end, &v))
        return v;
    return kAbsent64;
}

QP_WASM_INLINE int64_t flags_or_absent(const FieldList& fields, size_t i) {
    // Fast paths, checked in order: the one fixed raid-flag text, the text 0x0, then any 0x form
    // with 1 to 8 hex digits; each one accepts x in either case through the 0x20 bit.
    if (i < fields.size()) {
        // unit flags are "0x" and up to 8 hex digits: read them here rather than through a call
        const FieldText& f = fields[i];
        // the raid flags of an unmarked unit, in the current form and the older one: their own bytes
        if (f.len == 10 && text::detail::load_word(f.p + 2) == 0x3030303030303038ull && f.p[0] == '0' &&
            (f.p[1] | 0x20) == 'x')
            return 0x80000000;
        if (f.len == 3 && f.p[0] == '0' && (f.p[1] | 0x20) == 'x' && f.p[2] == '0') return 0;
        uint64_t w;
        // hex_word loads the eight bytes after the prefix even when the field is shorter, so ten
        // bytes must be readable from the field's start up to readable_end; a null readable_end
        // fails this test and sends the field to flags_in_full.
        if (f.len >= 3 && f.len <= 10 && f.p[0] == '0' && (f.p[1] | 0x20) == 'x' &&
            reinterpret_cast<uintptr_t>(f.p) + 10 <= reinterpret_cast<uintptr_t>(fields.readable_end) &&
            text::detail::hex_word(text::detail::load_word(f.p + 2), f.len - 2, &w))
            return static_cast<int64_t>(w);
    }
    // Anything else, including an index past the end, goes to the out-of-line reader.
    return flags_in_full(fields, i);
}

// Reads four fields from i: GUID, name, flags and raid flags. Example: i = 1 reads columns 1 to 4,
// and i = 5 reads columns 5 to 8.
UnitRef read_unit(ParsedLog& store, const FieldList& fields, size_t i) {
    UnitRef u;
    std::string_view guid = text_or_empty(fields, i);
    std::string_view name = text_or_empty(fields, i + 1);
    // An empty or nil GUID, or the sixteen-zero text, leaves guid at 0, so the name is then
    // interned without a unit and no actor is noted.
    if (!guid.empty() && guid != "0000000000000000") u.guid = store.intern(guid);
    // With a GUID the name is interned against that GUID through intern_name_of; without one it is
    // interned as plain text.
    if (!name.empty()) u.name = u.guid ? store.intern_name_of(u.guid, name) : store.intern(name);
    if (u.guid != 0 && !name.empty()) store.note_actor(u.guid, u.name);
    u.flags = flags_or_absent(fields, i + 2);
    u.raid = flags_or_absent(fields, i + 3);
    return u;
}

// Chooses the schema for the fields after the spell triple or the advanced block. Only _DAMAGE,
// _DAMAGE_LANDED and _HEAL differ between their plain and advanced forms, and only those advanced
// tables have support variants; prefixless events get nothing here.
const SchemaTable* suffix_table(const EventClass& c, bool advanced) {
    std::string_view s = c.suffix;
    if (c.prefix == Prefix::None) return nullptr;
    if (s == "_DAMAGE" || s == "_DAMAGE_LANDED") {
        if (!advanced) return &schema::damage_plain;
        return c.support ? &schema::damage_advanced_support : &schema::damage_advanced;
    }
    if (s == "_HEAL") {
        if (!advanced) return &schema::heal_plain;
        return c.support ? &schema::heal_advanced_support : &schema::heal_advanced;
    }
    if (s == "_MISSED") return &schema::missed;
    if (s == "_HEAL_ABSORBED") return &schema::heal_absorbed;
    if (s == "_ENERGIZE") return &schema::energize;
    if (s == "_DRAIN") return &schema::drain;
    if (s == "_LEECH") return &schema::leech;
    if (s == "_INTERRUPT" || s == "_DISPEL_FAILED") return &schema::interrupt;
    if (s == "_DISPEL" || s == "_STOLEN" || s == "_AURA_BROKEN_SPELL") return &schema::dispel;
    if (s == "_EXTRA_ATTACKS") return &schema::extra_attacks;
    if (s == "_CAST_FAILED") return &schema::cast_failed;
    if (s == "_INSTAKILL") return &schema::instakill;
    if (s == "_EMPOWER_END" || s == "_EMPOWER_INTERRUPT") return &schema::empower;
    if (s == "_AURA_APPLIED_DOSE" || s == "_AURA_REMOVED_DOSE") return &schema::aura_dose;
    if (s == "_AURA_APPLIED" || s == "_AURA_REMOVED" || s == "_AURA_REFRESH" || s == "_AURA_BROKEN")
        return &schema::aura;
    return nullptr;
}

// Fallback for prefixless events, which plan_event uses only when no plain suffix table was found.
const SchemaTable* name_table(std::string_view full) {
    if (full == "UNIT_DIED" || full == "UNIT_DESTROYED" || full == "UNIT_DISSIPATES") return &schema::death;
    if (full == "ENCHANT_APPLIED" || full == "ENCHANT_REMOVED") return &schema::enchant;
    return nullptr;
}

// Counts the fields that must follow the advanced block for a line to be read as advanced.
// Example: ENVIRONMENTAL_DAMAGE has no spell fields and so needs 11 in every layout,
// SPELL_HEAL_SUPPORT needs 6 and SPELL_ENERGIZE needs 1; suffixes not listed need nothing beyond
// the block.
size_t block_minimum(const EventClass& c, LogLayout layout) {
    // Spell damage gained its trailing hint field (AOE/ST) with version 22. Both swing lines end at
    // `crushing` in every version (10 fields), and environmental ones carry their type instead.
    if (c.suffix == "_DAMAGE" && c.prefix == Prefix::Swing) return 10;
    if (c.suffix == "_DAMAGE") return layout != LogLayout::Current && c.spell_fields ? 10 : 11;
    if (c.suffix == "_DAMAGE_LANDED") return 10;
    if (c.suffix == "_HEAL") return c.support ? 6 : 5;
    if (c.suffix == "_ENERGIZE") return 1;
    return 0;
}

// Which events may carry the advanced block, and what it describes ("" when nothing).
bool block_allowed(const EventClass& c, std::string_view* describes) {
    // Swing lines describe the source on SWING_DAMAGE and the target on SWING_DAMAGE_LANDED;
    // environmental damage and spell damage, heal and energize describe the target;
    // SPELL_CAST_SUCCESS takes the block with an empty describes, so no describes value is written
    // for it.
    const bool damage = c.suffix == "_DAMAGE";
    if (c.prefix == Prefix::Swing && (damage || c.suffix == "_DAMAGE_LANDED")) {
        *describes = c.base == "SWING_DAMAGE" ? "source" : (c.base == "SWING_DAMAGE_LANDED" ? "target" : "");
        return true;
    }
    if (c.prefix == Prefix::Environmental && damage) {
        *describes = "target";
        return true;
    }
    if (c.spell_fields && (damage || c.suffix == "_HEAL" || c.suffix == "_ENERGIZE")) {
        *describes = "target";
        return true;
    }
    if (c.base == "SPELL_CAST_SUCCESS") {
        *describes = "";
        return true;
    }
    return false;
}

// SPELL_ABSORBED has two shapes, told apart by field count. Up to 21 fields, the absorber sits at
// 9 to 12, the shield spell at 13 to 15 and the tail at 16. Above 21, a damage spell triple at 9
// to 11 moves the absorber to 12, the shield to 16 and the tail to 19.
void read_spell_absorbed(ParsedLog& store, Record& r, const FieldList& fields) {
    const size_t n = fields.size();
    SideWriter w{store};
    r.format = 1;
    r.source = read_unit(store, fields, 1);
    r.target = read_unit(store, fields, 5);
    using K = FieldKind;
    auto absorber = [&](size_t i) {
        w.write_field(fields, i, Field::absorber_guid, K::String);
        w.write_field(fields, i + 1, Field::absorber_name, K::String);
        w.write_field(fields, i + 2, Field::absorber_flags, K::School);
        w.write_field(fields, i + 3, Field::absorber_raidFlags, K::School);
    };
    auto shield = [&](size_t i) {
        w.write_field(fields, i, Field::shieldSpell_id, K::Integer);
        w.write_field(fields, i + 1, Field::shieldSpell_name, K::String);
        w.write_field(fields, i + 2, Field::shieldSpell_school, K::School);
    };
    size_t tail;
    if (n <= 21) {
        absorber(9);
        shield(13);
        tail = 16;
    } else {
        w.write_field(fields, 9, Field::damageSpell_id, K::Integer);
        w.write_field(fields, 10, Field::damageSpell_name, K::String);
        w.write_field(fields, 11, Field::damageSpell_school, K::School);
        absorber(12);
        shield(16);
        tail = 19;
    }
    // Each tail field is written only when present. Example: a 22-field line writes amount from
    // 19, totalAmount from 20 and critical from 21.
    if (n > tail) w.write_field(fields, tail, Field::amount, K::Integer);
    if (n > tail + 1) w.write_field(fields, tail + 1, Field::totalAmount, K::Integer);
    if (n > tail + 2) w.write_field(fields, tail + 2, Field::critical, K::Flag);
    r.amount = w.amount_column();
}

}  // namespace

// Unknown versions, versions below 1 and versions from 22 up read as Current; 21 is V21, and 1 to
// 20 share V20.
LogLayout layout_for_version(bool known, int64_t version) {
    if (!known || version < 1 || version >= 22) return LogLayout::Current;
    return version == 21 ? LogLayout::V21 : LogLayout::V20;
}

// Builds the reading plan for one event name. SPELL_ABSORBED returns with only the absorbed flag
// set, because read_spell_absorbed handles its whole layout.
EventPlan plan_event(std::string_view name, LogLayout layout) {
    EventPlan p;
    if (name == "SPELL_ABSORBED") {
        p.absorbed = true;
        return p;
    }
    const EventClass c = classify_event(name);
    p.is_special = c.special;
    p.special = c.special ? schema::special_table(name) : nullptr;
    // V20 logs read COMBATANT_INFO with its older table; every other layout keeps the table from
    // special_table.
    if (p.special && layout == LogLayout::V20 && name == "COMBATANT_INFO") p.special = &schema::combatant_info_older;
    p.spell_fields = c.spell_fields;
    p.block_allowed = block_allowed(c, &p.describes);
    p.block_minimum = static_cast<uint8_t>(block_minimum(c, layout));
    // The block table depends only on the layout; whether a given line has the block is decided
    // per line from its field count.
    p.block = layout == LogLayout::Current ? &schema::advanced_block : &schema::advanced_block_older;
    p.plain = suffix_table(c, false);
    p.advanced = suffix_table(c, true);
    p.environmental = c.prefix == Prefix::Environmental && c.suffix == "_DAMAGE";
    // by_name is looked up only when the suffix gave no plain table, so it never replaces one.
    if (!p.plain) p.by_name = name_table(c.full);
    return p;
}

// Plans are cached per layout and keyed by event type id, and the name is used only the first time
// an id is seen, so each id must always stand for the same name. index holds a plan's position
// plus one, so 0 marks an id that has no plan yet.
const EventPlan& EventPlans::get(uint32_t id, std::string_view name) {
    const size_t l = static_cast<size_t>(m_layout);
    Vec<EventPlan>& plans = m_plans[l];
    Vec<uint32_t>& index = m_index[l];
    if (id < index.size() && index[id]) return plans[index[id] - 1];
    if (id >= index.size()) {
        // Grows to 256, then by doubling, and always to at least id + 1. Example: with size 256
        // and id 600, doubling gives 512, which is still too small, so the new size is 601.
        size_t n = index.size() < 256 ? 256 : index.size() * 2;
        if (n <= id) n = static_cast<size_t>(id) + 1;
        index.resize_fill(n, 0);
    }
    plans.push(plan_event(name, m_layout));
    index[id] = static_cast<uint32_t>(plans.size());
    return plans.back();
}

// fields[0] must hold the event name. SPELL_ABSORBED takes format 1 and special events format 3;
// every other line reads units, spell triple, an optional advanced block (format 2) and the suffix
// or name table, each starting where the previous part ended, and every path ends in push_record
// with its amount taken from the SideWriter.
void read_event_fields(ParsedLog& store, EventPlans& plans, double ts, const FieldList& fields, uint32_t event_type_id) {
    const size_t n = fields.size();
    const EventPlan& p = plans.get(event_type_id, fields[0].view());
    Record r;
    r.ts = ts;
    r.event_type = event_type_id;
    r.kind = RecordKind::Event;

    if (p.absorbed) {
        read_spell_absorbed(store, r, fields);
        store.push_record(r);
        return;
    }
    SideWriter w{store};
    if (p.is_special) {
        r.format = 3;
        // Each entry of a special table names its own column, and columns past the end of the line
        // are skipped rather than written as absent.
        if (const SchemaTable* t = p.special) {
            for (size_t k = 0; k < t->count; ++k)
                if (t->entries[k].column < n) w.write_field(fields, t->entries[k].column, t->entries[k].name, t->entries[k].kind);
        }
        r.amount = w.amount_column();
        store.push_record(r);
        return;
    }

    size_t next = 1;
    bool advanced = false;
    // Nine or more fields are needed for the two four-field units after the name; a shorter line
    // reads its table from column 1.
    if (n > 8) {
        r.format = 1;
        r.source = read_unit(store, fields, 1);
        r.target = read_unit(store, fields, 5);
        next = 9;
        // The spell triple occupies columns 9 to 11 and is read only when the line reaches column
        // 11.
        if (p.spell_fields && n >= 12) {
            int64_t id;
            // the column keeps the low 32 bits of the value
            if (!fields[9].nil && text::read_int(fields[9].p, fields[9].len, fields.readable_end, &id))
                r.spell_id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id)));
            std::string_view spell_name = text_or_empty(fields, 10);
            // A name with a known spell id is interned against that id; without one it is interned
            // as plain text, with the last spell name passed along.
            if (!spell_name.empty())
                r.spell_name = r.spell_id != kAbsentSpellId ? store.intern_spell_name(r.spell_id, spell_name)
                                                            : store.intern_again(store.last_spell_name(), spell_name);
            int64_t school;
            if (!fields[11].nil && text::read_school(fields[11].p, fields[11].len, fields.readable_end, &school))
                r.spell_school = school;
            next = 12;
        }
        const size_t block = p.block->count;
        // Example: with next = 12 on a current-layout SPELL_DAMAGE line, the line needs at least
        // 12 + block count + 11 fields; a shorter line is read with the plain table from column
        // 12.
        if (p.block_allowed && n >= next + block + p.block_minimum) {
            advanced = true;
            r.format = 2;
            FieldValue start;
            start.kind = SideKind::Int;
            start.ival = static_cast<int64_t>(next);
            // startIndex records the column where the block starts: 9 on swing and environmental
            // lines, 12 after a spell triple.
            w.write(Field::startIndex, start);
            if (!p.describes.empty()) {
                FieldValue d;
                d.kind = SideKind::String;
                d.text = p.describes;
                w.write(Field::describes, d);
            }
            // ids are set only for GUIDs read as such (not nil, empty or all zeros)
            w.unit_text[0] = &fields[1];
            w.unit_text[1] = &fields[5];
            w.unit_id[0] = r.source.guid;
            w.unit_id[1] = r.target.guid;
            // each table named outright, so the compiler can unroll its reads
            if (p.block == &schema::advanced_block)
                w.table_fixed<schema::kAdvancedBlock, 0>(fields, next, schema::advanced_block);
            else
                w.table_fixed<schema::kAdvancedBlockOlder, 1>(fields, next, schema::advanced_block_older);
            // The suffix table starts right after the block.
            next += block;
        }
    }

    if (const SchemaTable* t = advanced ? p.advanced : p.plain) {
        // Environmental damage carries one type field ahead of its damage table, and that field is
        // read with its own table.
        if (p.environmental) {
            w.table(fields, next, schema::environmental_type);
            ++next;
        }
        // Only the two advanced tables with a fixed form take the compile-time path; every other
        // table goes through table, which clips the run to the fields present.
        if (t == &schema::damage_advanced)
            w.table_fixed<schema::kDamageAdvanced, 2>(fields, next, *t);
        else if (t == &schema::heal_advanced)
            w.table_fixed<schema::kHealAdvanced, 3>(fields, next, *t);
        else
            w.table(fields, next, *t);
    } else if (p.by_name) {
        // Prefixless events with a named table, such as deaths and enchants, read it from next.
        w.table(fields, next, *p.by_name);
    }
    r.amount = w.amount_column();
    store.push_record(r);
}

}  // namespace qp
