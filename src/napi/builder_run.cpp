#include "napi/builder_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "napi/builder_source.h"
#include "napi/compiled_functions.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"
#include "napi/tape_format.h"
#include "napi/tape_storage.h"

namespace tellsar::napi::tape {

namespace {

bool ascii(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        any |= w;
    }
    for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

// The table of `count` values made by make(k, &value), in blocks (value k is
// T[k >> kChunkBits][k & (kChunk - 1)]); each block, and the table of blocks,
// made by kGather.
template <class Make>
bool gathered(napi_env env, size_t count, Make&& make, napi_value* out) {
    const size_t blocks = (count + kChunk - 1) / kChunk;
    if (blocks > kMaxBlocks) return false;
    auto gather = function_for(env, &kGather, [] { return std::optional<std::string>(kGather); });
    napi_value recv = nullptr;
    if (!gather || napi_get_undefined(env, &recv) != napi_ok) return false;
    std::vector<napi_value> table(blocks), argv(kChunk);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t at = b * kChunk, m = std::min(kChunk, count - at);
        napi_escapable_handle_scope scope = nullptr;
        if (napi_open_escapable_handle_scope(env, &scope) != napi_ok) return false;
        bool ok = true;
        for (size_t k = 0; ok && k < m; ++k) ok = make(at + k, &argv[k]);
        napi_value block = nullptr;
        ok = ok && napi_call_function(env, recv, *gather, m, argv.data(), &block) == napi_ok &&
             napi_escape_handle(env, scope, block, &table[b]) == napi_ok;
        if (napi_close_escapable_handle_scope(env, scope) != napi_ok || !ok) return false;
    }
    return napi_call_function(env, recv, *gather, blocks, table.data(), out) == napi_ok;
}

// One JavaScript string per distinct text, in number order. ASCII goes in as
// Latin-1, which the engine copies as it is.
bool text_table(napi_env env, const std::vector<std::string_view>& texts, napi_value* out) {
    return gathered(env, texts.size(), [&](size_t k, napi_value* v) {
        std::string_view s = texts[k];
        return (ascii(s) ? napi_create_string_latin1(env, s.data(), s.size(), v)
                         : napi_create_string_utf8(env, s.data(), s.size(), v)) == napi_ok;
    }, out);
}

// The lists' arrays, in tape order, each of its list's length; the first,
// the outermost list's, is `into` when the caller gives one.
bool list_table(napi_env env, const std::vector<uint32_t>& lengths, napi_value into, napi_value* out) {
    return gathered(env, lengths.size(), [&](size_t k, napi_value* v) {
        if (k == 0 && into) {
            *v = into;
            return true;
        }
        return napi_create_array_with_length(env, lengths[k], v) == napi_ok;
    }, out);
}

// After the builder of a list threw: its array (the first of the lists'
// table) holds each element finished before the one that threw, for an
// element goes in only once its fields are set. The last one there counts,
// not the first gap: an assignment the program refused leaves a gap too. The
// exception is taken while the array is read and thrown again.
void cut_at_throw(napi_env env, napi_value lists, size_t n, ListCut& cut) {
    napi_value exception = nullptr, block = nullptr, array = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) return;
    if (napi_get_element(env, lists, 0, &block) == napi_ok && napi_get_element(env, block, 0, &array) == napi_ok) {
        // Element n - 1 at most threw.
        size_t done = n > 0 ? n - 1 : 0;
        while (done > 0 && !has_own_element(env, array, done - 1)) --done;
        cut = ListCut{array, done};
    }
    napi_throw(env, exception);
}

}  // namespace

std::optional<Result<napi_value>> run(napi_env env, napi_value builder, Tape& tape, ListCut* cut,
                                      napi_value into) {
    napi_value argv[4] = {};
    napi_value recv = nullptr, result = nullptr;
    LentArrays numbers{env, {}, {}};
    if (!numbers.ints.make(env, napi_int32_array, tape.ints) || !numbers.reals.make(env, napi_float64_array, tape.reals) ||
        !text_table(env, tape.texts.texts(), &argv[2]) || !list_table(env, tape.lists, into, &argv[3]) ||
        napi_get_undefined(env, &recv) != napi_ok) {
        clear_pending(env);
        return std::nullopt;
    }
    // Storage too large to be kept for the next call is not held while the
    // builder makes the objects.
    if (storage_bytes(tape) > kKeptBytes) tape.texts.release();
    argv[0] = numbers.ints.array;
    argv[1] = numbers.reals.array;
    const napi_status s = napi_call_function(env, recv, builder, 4, argv, &result);
    if (s == napi_ok && result) return Result<napi_value>(result);
    // What the builder threw came from a setter of the program's (or the
    // engine, out of stack), which has run once: it stays pending.
    if (s == napi_pending_exception) {
        if (cut && !tape.lists.empty()) cut_at_throw(env, argv[3], tape.lists[0], *cut);
        return Result<napi_value>(fail(status_error(s, "Failed to write the result")));
    }
    clear_pending(env);
    return std::nullopt;
}

}  // namespace tellsar::napi::tape
