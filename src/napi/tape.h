// The tape: a record or list flattened into integers, doubles and numbered
// texts, in the order the builder reads them, by one walk of its description.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "json/record.h"
#include "napi/tape_texts.h"

namespace tellsar::napi::tape {

// Per field, in declaration order (the builder reads in the same order):
//   text, enum      I: text number, -1 when absent
//   boolean         I: 1 / 0, -1 when absent
//   integer         I: [1 when optional and present, 0 when absent] value
//   double          I: [1 / 0 when optional] F: value
//   record          I: [1 / 0 when optional] the record's fields
//   list            I: length, -1 when absent; then the elements
// List elements: a text or enum number, 1 / 0, the integer, the double (in F),
// or the record's fields. Every list's length is also in `lists`, in the same
// order: its array is made beforehand, as napi_create_array_with_length makes
// it, and the builder takes the next one.
struct Tape {
    std::vector<int32_t> ints;
    std::vector<double> reals;
    std::vector<uint32_t> lists;
    TextIds texts;

    bool record(const json::RecordDesc& desc, const void* rec, int depth);

    // The outermost record's `field`, a list streamed onto `side` (a tape
    // opened with open_list and closed), is taken from there: the record is
    // written once the whole answer is read, the list long before. The side's
    // texts become this tape's, numbers and all.
    void splice(const json::FieldDesc& field, Tape& side);

    bool list(const json::ListDesc& desc, const void* l, int depth);

    // The outermost list in parts: its length is filled in at the end.
    void open_list();
    bool more_elements(const json::ListDesc& desc, const void* l, size_t more);
    bool close_list();

private:
    size_t streamed_ = 0;  // elements of the outermost list handed over in parts
    const json::FieldDesc* splice_field_ = nullptr;
    Tape* splice_ = nullptr;

    struct Caches {
        const void* desc;
        std::vector<FieldTexts> fields;
    };
    // A deque: a nested record's caches are added while the caller still
    // holds its own.
    std::deque<Caches> caches_;
    size_t last_cache_ = 0;

    void take_spliced();
    FieldTexts* caches(const void* desc, size_t n);
    void reserve(const json::ListDesc& desc, size_t n);
    bool scalar(json::FieldKind kind, const void* v, const json::EnumDesc& (*enumeration)(), FieldTexts& cache);
    // Inline, and defined with the walk (napi/tape.cpp): they stay inside
    // its loops.
    inline bool elements(const json::ListDesc& desc, const void* l, int depth);
    inline int32_t text(std::string_view s, FieldTexts& cache);
};

}  // namespace tellsar::napi::tape
