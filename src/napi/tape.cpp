/*
 * Walks a record or list description once, appending each field's values to the integer, double
 * and list-length vectors and numbering texts through per-description caches. A long outermost
 * list can be streamed instead: open_list writes placeholder lengths, more_elements appends each
 * part, and close_list fills in the total. splice then moves that side tape into the outermost
 * record at its field's place. A false return stops the walk where it stands, with whatever was
 * already appended left in place.
 */
#include "napi/tape.h"

#include <limits>
#include <string>
#include <utility>

#include "napi/tape_format.h"

namespace tellsar::napi::tape {

using json::FieldKind;

// Returns false when nesting passes kMaxDepth, when a field that may not be absent reads null, or
// when any nested walk fails. The caches are looked up once per record description and indexed by
// field position.
bool Tape::record(const json::RecordDesc& desc, const void* rec, int depth) {
    if (depth > kMaxDepth) return false;
    FieldTexts* cache = caches(&desc, desc.fields.size());
    for (size_t i = 0; i < desc.fields.size(); ++i) {
        const json::FieldDesc& f = desc.fields[i];
        const void* v = f.get(rec);
        if (!v && !may_be_absent(f)) return false;
        switch (f.kind) {
            case FieldKind::String:
            case FieldKind::Enum:
            case FieldKind::Bool:
                if (!v) ints.push_back(-1);
                else if (!scalar(f.kind, v, f.enum_desc, cache[i])) return false;
                break;
            case FieldKind::I32:
            case FieldKind::F64:
            case FieldKind::Record:
                // Only optional numbers and records carry a presence flag: a required I32 writes
                // just its value, and a required F64 writes nothing in ints.
                if (may_be_absent(f)) ints.push_back(v ? 1 : 0);
                if (!v) break;
                if (f.kind == FieldKind::Record ? !record(f.nested(), v, depth + 1)
                                                : !scalar(f.kind, v, nullptr, cache[i]))
                    return false;
                break;
            case FieldKind::List:
                if (!v) ints.push_back(-1);
                else if (depth == 0 && splice_ && &f == splice_field_) take_spliced();
                else if (!list(*f.list, v, depth)) return false;
                break;
        }
    }
    return true;
}

void Tape::splice(const json::FieldDesc& field, Tape& side) {
    splice_field_ = &field;
    splice_ = &side;
    // The side tape numbered its texts first, so taking its table keeps those numbers valid, and
    // the record's own texts are numbered after them.
    texts = std::move(side.texts);
}

bool Tape::list(const json::ListDesc& desc, const void* l, int depth) {
    if (depth > kMaxDepth) return false;
    const size_t n = desc.size(l);
    // Lengths are written as int32, so a list longer than INT32_MAX fails rather than wrapping.
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    // Only the outermost list reserves room for all of its elements at once.
    if (depth == 0) reserve(desc, n);
    ints.push_back(static_cast<int32_t>(n));
    lists.push_back(static_cast<uint32_t>(n));
    return elements(desc, l, depth);
}

void Tape::open_list() {
    ints.push_back(0);
    lists.push_back(0);
}

bool Tape::more_elements(const json::ListDesc& desc, const void* l, size_t more) {
    const size_t n = desc.size(l), ints_before = ints.size(), reals_before = reals.size(),
                 lists_before = lists.size();
    // Only the first part sizes the room, judged by how much that part took.
    const bool first = streamed_ == 0;
    streamed_ += n;
    if (!elements(desc, l, 0)) return false;
    // Room for the elements guessed to follow, as much as these took
    // (nested lists included) and a little more: grown by doubling, a
    // long tape would take up to twice its size, and three times while
    // it moves.
    if (first && more > 0 && n > 0) {
        // For example, if a first part of 100 elements took 400 ints and 1000 more are expected,
        // ints gets room for 400 + 400 * 1000 / 100 * 17 / 16 = 4650 entries.
        auto room = [&](auto& v, size_t before) { v.reserve(v.size() + (v.size() - before) * more / n * 17 / 16); };
        room(ints, ints_before);
        room(reals, reals_before);
        room(lists, lists_before);
    }
    return true;
}

bool Tape::close_list() {
    if (streamed_ > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    // Index 0 is the placeholder that open_list pushed, so open_list must have been the first
    // write to this tape.
    ints[0] = static_cast<int32_t>(streamed_);
    lists[0] = static_cast<uint32_t>(streamed_);
    return true;
}

// The side tape's values go where the field stands; the long side's
// storage is kept and what came before is moved in front of it.
void Tape::take_spliced() {
    // The side tape begins with the list's length, filled in by close_list, so after the prepend
    // the field reads just as list() would have written it.
    auto put = [](auto& mine, auto& side) {
        auto before = std::move(mine);
        mine = std::move(side);
        mine.insert(mine.begin(), before.begin(), before.end());
    };
    put(ints, splice_->ints);
    put(reals, splice_->reals);
    put(lists, splice_->lists);
    splice_ = nullptr;
}

inline bool Tape::elements(const json::ListDesc& desc, const void* l, int depth) {
    const size_t n = desc.size(l);
    if (desc.element_kind == FieldKind::Record) {
        for (size_t i = 0; i < n; ++i)
            if (!record(desc.element_record(), desc.at(l, i), depth + 1)) return false;
        return true;
    }
    // Scalar elements share one cache, keyed by the list description.
    FieldTexts& cache = *caches(&desc, 1);
    for (size_t i = 0; i < n; ++i)
        if (!scalar(desc.element_kind, desc.at(l, i), desc.element_enum, cache)) return false;
    return true;
}

FieldTexts* Tape::caches(const void* desc, size_t n) {
    // Consecutive records of a list use the same description, so the last match is tried before
    // the full scan.
    if (last_cache_ < caches_.size() && caches_[last_cache_].desc == desc) return caches_[last_cache_].fields.data();
    for (last_cache_ = 0; last_cache_ < caches_.size(); ++last_cache_)
        if (caches_[last_cache_].desc == desc) return caches_[last_cache_].fields.data();
    caches_.push_back({desc, std::vector<FieldTexts>(n)});
    return caches_.back().fields.data();
}

// Room for a long list of records at once (nested lists grow as usual).
void Tape::reserve(const json::ListDesc& desc, size_t n) {
    // For example, a record with a required string, an optional I32 and an optional F64 gives per
    // 1 + 2 + 2 = 5 and reals_per 1; for n = 1000 that reserves 5001 ints and 1000 reals.
    size_t per = 1, reals_per = 0, lists_per = 0;
    if (desc.element_kind == FieldKind::Record) {
        per = reals_per = 0;
        for (const json::FieldDesc& f : desc.element_record().fields) {
            per += !may_be_absent(f) || f.kind == FieldKind::String || f.kind == FieldKind::Enum ||
                           f.kind == FieldKind::Bool || f.kind == FieldKind::List
                       ? 1
                       : 2;
            reals_per += f.kind == FieldKind::F64;
            lists_per += f.kind == FieldKind::List;
        }
    } else if (desc.element_kind == FieldKind::F64) {
        per = 0;
        reals_per = 1;
    }
    // The extra slot is for the list's own length.
    ints.reserve(1 + n * per);
    reals.reserve(n * reals_per);
    lists.reserve(1 + n * lists_per);
}

inline int32_t Tape::text(std::string_view s, FieldTexts& cache) {
    // A field repeating its last text gets that text's number without hashing.
    if (cache.last_id >= 0 && cache.last == s) return cache.last_id;
    cache.last_id = texts.id(s);
    cache.last = texts.text(cache.last_id);  // the kept copy: the record may be reused
    return cache.last_id;
}

bool Tape::scalar(FieldKind kind, const void* v, const json::EnumDesc& (*enumeration)(), FieldTexts& cache) {
    switch (kind) {
        case FieldKind::String: ints.push_back(text(*static_cast<const std::string*>(v), cache)); return true;
        case FieldKind::Enum: {
            // One-byte enums (napi/record_js.h).
            const auto ordinal = *static_cast<const unsigned char*>(v);
            // Ordinals of 16 and above have no cache slot, so they go through the table every
            // time.
            if (ordinal >= cache.by_ordinal.size()) {
                ints.push_back(texts.id(enumeration().variant_name(v)));
                return true;
            }
            int32_t& id = cache.by_ordinal[ordinal];
            if (id < 0) id = texts.id(enumeration().variant_name(v));
            ints.push_back(id);
            return true;
        }
        case FieldKind::Bool: ints.push_back(*static_cast<const bool*>(v) ? 1 : 0); return true;
        case FieldKind::I32: ints.push_back(*static_cast<const int32_t*>(v)); return true;
        case FieldKind::F64: reals.push_back(*static_cast<const double*>(v)); return true;
        case FieldKind::Record:
        case FieldKind::List: break;
    }
    return false;
}

}  // namespace tellsar::napi::tape
