#include "napi/record_tape.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"

namespace tellsar::napi::tape {

namespace {

using json::FieldKind;

// Deeper descriptions than this are written property by property (a record
// that holds itself, through a list, would otherwise never end).
constexpr int kMaxDepth = 32;
// The texts and the lists' arrays reach JavaScript in blocks of 2^kChunkBits,
// one array per block (text n is S[n >> kChunkBits][n & (kChunk - 1)]): one
// array for all would be a large object, allocated and faulted in afresh on
// every call.
constexpr int kChunkBits = 9;
constexpr size_t kChunk = size_t{1} << kChunkBits;
// The blocks are the arguments of one call (gathered): 64 KiB of stack at
// most, and room for every text of the largest answer the HTTP layer reads.
constexpr size_t kMaxBlocks = 8192;

// --- Distinct texts of one conversion ---

uint64_t load64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

uint32_t load32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

uint64_t mix(uint64_t h) {
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 31);
}

// Texts here are mostly short (dates, codes, numbers as text): those take two
// overlapping loads and no loop.
uint64_t hash_text(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t a = 0, b = 0;
    if (n > 16) {
        size_t k = 0;
        for (; k + 16 < n; k += 16) {
            a = mix(a ^ load64(p + k));
            b = mix(b ^ load64(p + k + 8));
        }
        a ^= load64(p + n - 16);
        b ^= load64(p + n - 8);
    } else if (n >= 8) {
        a = load64(p);
        b = load64(p + n - 8);
    } else if (n >= 4) {
        a = load32(p);
        b = load32(p + n - 4);
    } else if (n > 0) {
        a = static_cast<unsigned char>(p[0]) | static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    return mix(mix(a ^ 0x9e3779b97f4a7c15ull ^ n) ^ b);
}

// Gives each distinct text one number, and keeps a copy of it: the records a
// list is read into are reused while the list streams by. Probing is bounded:
// texts that collide too often (a hostile answer can make them) just get
// numbers of their own, so the table never costs more than a few comparisons
// per text.
class TextIds {
public:
    TextIds() : slots_(kMinSlots, Slot{}) {}

    int32_t id(std::string_view s) {
        if (texts_.size() * 2 >= slots_.size()) grow();
        const uint64_t h = hash_text(s);
        const auto tag = static_cast<uint32_t>(h);
        const size_t mask = slots_.size() - 1;
        size_t p = static_cast<size_t>(h >> 32) & mask;
        for (size_t k = 0; k < kProbes; ++k, p = (p + 1) & mask) {
            Slot& slot = slots_[p];
            if (slot.id < 0) {
                slot = Slot{tag, static_cast<int32_t>(texts_.size())};
                break;
            }
            if (slot.tag == tag && texts_[static_cast<size_t>(slot.id)] == s) return slot.id;
        }
        texts_.push_back(keep(s));
        return static_cast<int32_t>(texts_.size() - 1);
    }

    std::string_view text(int32_t id) const { return texts_[static_cast<size_t>(id)]; }
    const std::vector<std::string_view>& texts() const { return texts_; }

    // Its storage given up at once (the texts have become the engine's).
    void release() { *this = TextIds(); }

    size_t bytes() const {
        return slots_.capacity() * sizeof(Slot) + texts_.capacity() * sizeof(std::string_view) +
               shared_.size() * kBlock;
    }

    // Empty again, its storage kept for the next conversion (the long texts'
    // blocks are not).
    void clear() {
        if (!texts_.empty()) std::fill(slots_.begin(), slots_.end(), Slot{});
        texts_.clear();
        own_.clear();
        filling_ = 0;
        used_ = kBlock;
    }

private:
    struct Slot {
        uint32_t tag = 0;
        int32_t id = -1;
    };
    static constexpr size_t kMinSlots = 1024;
    static constexpr size_t kProbes = 16;
    static constexpr size_t kBlock = 64 * 1024;

    // Copies go into shared blocks, filled in turn; a long text gets a block
    // of its own.
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        char* at = nullptr;
        if (s.size() > kBlock / 4) {
            own_.emplace_back(new char[s.size()]);
            at = own_.back().get();
        } else {
            if (s.size() > kBlock - used_) {
                if (filling_ == shared_.size()) shared_.emplace_back(new char[kBlock]);
                ++filling_;
                used_ = 0;
            }
            at = shared_[filling_ - 1].get() + used_;
            used_ += s.size();
        }
        std::memcpy(at, s.data(), s.size());
        return {at, s.size()};
    }

    void grow() {
        std::vector<Slot> old(std::max(kMinSlots, slots_.size() * 2), Slot{});
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& o : old) {
            if (o.id < 0) continue;
            size_t p = static_cast<size_t>(hash_text(texts_[static_cast<size_t>(o.id)]) >> 32) & mask;
            for (size_t k = 0; k < kProbes; ++k, p = (p + 1) & mask) {
                if (slots_[p].id < 0) {
                    slots_[p] = o;
                    break;
                }
            }
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::string_view> texts_;
    std::vector<std::unique_ptr<char[]>> shared_;
    std::vector<std::unique_ptr<char[]>> own_;
    size_t filling_ = 0;    // shared blocks in use; the last of them is being filled
    size_t used_ = kBlock;  // of the block being filled
};

// What one field (or the elements of one list) gave last: consecutive records
// of a list mostly repeat a field's text (dates, codes), and an enum has few
// names, so most texts are numbered without the table.
struct FieldTexts {
    std::string_view last;
    int32_t last_id = -1;
    std::array<int32_t, 16> by_ordinal{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Optional storage: a missing key, or a null under a key that must appear.
bool may_be_absent(const json::FieldDesc& f) { return !f.required || f.nullable; }

// --- The tape ---
//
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

    bool record(const json::RecordDesc& desc, const void* rec, int depth) {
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

    // The outermost record's `field`, a list streamed onto `side` (a tape
    // opened with open_list and closed), is taken from there: the record is
    // written once the whole answer is read, the list long before. The side's
    // texts become this tape's, numbers and all.
    void splice(const json::FieldDesc& field, Tape& side) {
        splice_field_ = &field;
        splice_ = &side;
        texts = std::move(side.texts);
    }

    bool list(const json::ListDesc& desc, const void* l, int depth) {
        if (depth > kMaxDepth) return false;
        const size_t n = desc.size(l);
        if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
        if (depth == 0) reserve(desc, n);
        ints.push_back(static_cast<int32_t>(n));
        lists.push_back(static_cast<uint32_t>(n));
        return elements(desc, l, depth);
    }

    // The outermost list in parts: its length is filled in at the end.
    void open_list() {
        ints.push_back(0);
        lists.push_back(0);
    }
    bool more_elements(const json::ListDesc& desc, const void* l, size_t more) {
        const size_t n = desc.size(l), ints_before = ints.size(), reals_before = reals.size(),
                     lists_before = lists.size();
        const bool first = streamed_ == 0;
        streamed_ += n;
        if (!elements(desc, l, 0)) return false;
        // Room for the elements guessed to follow, as much as these took
        // (nested lists included) and a little more: grown by doubling, a
        // long tape would take up to twice its size, and three times while
        // it moves.
        if (first && more > 0 && n > 0) {
            auto room = [&](auto& v, size_t before) { v.reserve(v.size() + (v.size() - before) * more / n * 17 / 16); };
            room(ints, ints_before);
            room(reals, reals_before);
            room(lists, lists_before);
        }
        return true;
    }
    bool close_list() {
        if (streamed_ > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
        ints[0] = static_cast<int32_t>(streamed_);
        lists[0] = static_cast<uint32_t>(streamed_);
        return true;
    }

private:
    size_t streamed_ = 0;  // elements of the outermost list handed over in parts
    const json::FieldDesc* splice_field_ = nullptr;
    Tape* splice_ = nullptr;

    // The side tape's values go where the field stands; the long side's
    // storage is kept and what came before is moved in front of it.
    void take_spliced() {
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

    bool elements(const json::ListDesc& desc, const void* l, int depth) {
        const size_t n = desc.size(l);
        if (desc.element_kind == FieldKind::Record) {
            for (size_t i = 0; i < n; ++i)
                if (!record(desc.element_record(), desc.at(l, i), depth + 1)) return false;
            return true;
        }
        FieldTexts& cache = *caches(&desc, 1);
        for (size_t i = 0; i < n; ++i)
            if (!scalar(desc.element_kind, desc.at(l, i), desc.element_enum, cache)) return false;
        return true;
    }

    struct Caches {
        const void* desc;
        std::vector<FieldTexts> fields;
    };
    // A deque: a nested record's caches are added while the caller still
    // holds its own.
    std::deque<Caches> caches_;
    size_t last_cache_ = 0;

    FieldTexts* caches(const void* desc, size_t n) {
        if (last_cache_ < caches_.size() && caches_[last_cache_].desc == desc) return caches_[last_cache_].fields.data();
        for (last_cache_ = 0; last_cache_ < caches_.size(); ++last_cache_)
            if (caches_[last_cache_].desc == desc) return caches_[last_cache_].fields.data();
        caches_.push_back({desc, std::vector<FieldTexts>(n)});
        return caches_.back().fields.data();
    }

    // Room for a long list of records at once (nested lists grow as usual).
    void reserve(const json::ListDesc& desc, size_t n) {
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
        ints.reserve(1 + n * per);
        reals.reserve(n * reals_per);
        lists.reserve(1 + n * lists_per);
    }

    int32_t text(std::string_view s, FieldTexts& cache) {
        if (cache.last_id >= 0 && cache.last == s) return cache.last_id;
        cache.last_id = texts.id(s);
        cache.last = texts.text(cache.last_id);  // the kept copy: the record may be reused
        return cache.last_id;
    }

    bool scalar(FieldKind kind, const void* v, const json::EnumDesc& (*enumeration)(), FieldTexts& cache) {
        switch (kind) {
            case FieldKind::String: ints.push_back(text(*static_cast<const std::string*>(v), cache)); return true;
            case FieldKind::Enum: {
                // One-byte enums (napi/record_js.h).
                const auto ordinal = *static_cast<const unsigned char*>(v);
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
};

// The tape's storage, texts included, kept between calls on this thread:
// glibc gives the freed top of its heap back to the system at once, and
// where a first touch of memory is dear every call would fault the same
// pages in again. Kept only up to kKeptBytes, and only one set (a call made
// from a builder's setter takes fresh storage).
constexpr size_t kKeptBytes = size_t{16} << 20;
thread_local Tape t_kept;
thread_local bool t_kept_full = false;

size_t storage_bytes(const Tape& t) {
    return t.ints.capacity() * sizeof(int32_t) + t.reals.capacity() * sizeof(double) +
           t.lists.capacity() * sizeof(uint32_t) + t.texts.bytes();
}

void swap_storage(Tape& a, Tape& b) {
    a.ints.swap(b.ints);
    a.reals.swap(b.reals);
    a.lists.swap(b.lists);
    std::swap(a.texts, b.texts);
}

void lend(Tape& t) {
    if (!t_kept_full) return;
    swap_storage(t, t_kept);
    t_kept_full = false;
}

void give_back(Tape& t) {
    if (t_kept_full || storage_bytes(t) > kKeptBytes) return;
    t.ints.clear();
    t.reals.clear();
    t.lists.clear();
    t.texts.clear();
    swap_storage(t, t_kept);
    t_kept_full = true;
}

struct LentStorage {
    Tape& tape;
    explicit LentStorage(Tape& t) : tape(t) { lend(t); }
    ~LentStorage() { give_back(tape); }
    LentStorage(const LentStorage&) = delete;
    LentStorage& operator=(const LentStorage&) = delete;
};

// --- The builder's source, from the same walk of the description ---

class Source {
public:
    bool ok = true;
    std::string js;

    void record(const json::RecordDesc& desc, int depth, const std::string& target) {
        if (depth > kMaxDepth) {
            ok = false;
            return;
        }
        const std::string o = "o" + std::to_string(depth);
        js += "{const " + o + "={};";
        for (const json::FieldDesc& f : desc.fields) {
            const std::string prop = o + "[" + key(f.js_name) + "]";
            switch (f.kind) {
                case FieldKind::String:
                case FieldKind::Enum: js += "if((v=I[i++])!==-1)" + prop + "=" + text("v") + ";"; break;
                case FieldKind::Bool: js += "if((v=I[i++])!==-1)" + prop + "=v===1;"; break;
                case FieldKind::I32:
                    if (may_be_absent(f)) js += "if(I[i++]===1)";
                    js += prop + "=I[i++];";
                    break;
                case FieldKind::F64:
                    if (may_be_absent(f)) js += "if(I[i++]===1)";
                    js += prop + "=F[f++];";
                    break;
                case FieldKind::Record:
                    if (may_be_absent(f)) js += "if(I[i++]===1)";
                    record(f.nested(), depth + 1, prop);
                    break;
                case FieldKind::List:
                    js += "if((v=I[i++])!==-1)";
                    list(*f.list, depth, prop);
                    break;
            }
        }
        js += target + "=" + o + ";}";
    }

    // The length has been read into v.
    void list(const json::ListDesc& desc, int depth, const std::string& target) {
        if (depth > kMaxDepth) {
            ok = false;
            return;
        }
        const std::string d = std::to_string(depth);
        const std::string n = "n" + d, a = "a" + d, j = "j" + d, slot = a + "[" + j + "]";
        js += "{const " + n + "=v," + a + "=A[u>>" + std::to_string(kChunkBits) + "][u++&" +
              std::to_string(kChunk - 1) + "];for(let " + j + "=0;" + j + "<" + n + ";" + j + "++)";
        switch (desc.element_kind) {
            case FieldKind::String:
            case FieldKind::Enum: js += slot + "=" + text("I[i++]") + ";"; break;
            case FieldKind::Bool: js += slot + "=I[i++]===1;"; break;
            case FieldKind::I32: js += slot + "=I[i++];"; break;
            case FieldKind::F64: js += slot + "=F[f++];"; break;
            case FieldKind::Record: record(desc.element_record(), depth + 1, slot); break;
            case FieldKind::List: ok = false; break;
        }
        js += target + "=" + a + ";}";
    }

private:
    // The text whose number is `number`; v holds it afterwards.
    static std::string text(const std::string& number) {
        return "S[" + (number == "v" ? number : "(v=" + number + ")") + ">>" + std::to_string(kChunkBits) + "][v&" +
               std::to_string(kChunk - 1) + "]";
    }

    // A quoted property name. Names are identifiers of the records' tables;
    // anything else is left to the property-by-property writer.
    std::string key(std::string_view name) {
        if (name.empty()) ok = false;
        for (char c : name) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '$';
            if (!plain) ok = false;
        }
        return "\"" + std::string(name) + "\"";
    }
};

// It names no global (a program may have replaced Array: the lists' arrays
// come made). The assignments are sloppy, as napi_set_named_property's are: a
// property a prototype makes read-only or getter-only is left off, not thrown
// over. That function takes no arguments: a strict wrapper puts the tape's
// arrays in the closure for the call and restores what was there after it (a
// setter may convert another list meanwhile), so that a setter of the
// program's that climbs to its caller finds neither the arrays nor a caller
// beyond it.
std::string wrap_builder(const std::string& body) {
    return "(function(){let $I,$F,$S,$A;const b=function(){const I=$I,F=$F,S=$S,A=$A;let i=0,f=0,u=0,v=0,r;" + body +
           "return r;};return (function(){\"use strict\";return function(I,F,S,A){"
           "const pI=$I,pF=$F,pS=$S,pA=$A;$I=I;$F=F;$S=S;$A=A;"
           "try{return b();}finally{$I=pI;$F=pF;$S=pS;$A=pA;}};})();})()";
}

// Its arguments as a new array: a rest parameter is filled by the engine, with
// no assignment a setter on Array.prototype could see.
constexpr std::string_view kGather = "(function(){\"use strict\";return function(...t){return t;};})()";

// --- Compiled functions, once per environment ---

struct EnvFunctions {
    napi_env env;
    std::unordered_map<const void*, napi_ref> refs;
};

std::mutex g_mutex;
// Never destroyed: environments may be torn down after static destructors ran.
auto* g_functions = new std::unordered_map<napi_env, EnvFunctions*>();

void drop_functions(void* arg) {
    auto* f = static_cast<EnvFunctions*>(arg);
    for (auto& [key, ref] : f->refs) napi_delete_reference(f->env, ref);
    {
        std::lock_guard lock(g_mutex);
        g_functions->erase(f->env);
    }
    delete f;
}

EnvFunctions* functions_of(napi_env env) {
    std::lock_guard lock(g_mutex);
    auto it = g_functions->find(env);
    if (it != g_functions->end()) return it->second;
    auto* f = new EnvFunctions{env, {}};
    if (napi_add_env_cleanup_hook(env, drop_functions, f) != napi_ok) {
        delete f;
        return nullptr;
    }
    g_functions->emplace(env, f);
    return f;
}

// The function compiled from `source()` under `key`, compiled on first use.
template <class MakeSource>
std::optional<napi_value> function_for(napi_env env, const void* key, MakeSource&& source) {
    EnvFunctions* fns = functions_of(env);
    if (!fns) return std::nullopt;
    napi_value fn = nullptr;
    if (auto it = fns->refs.find(key); it != fns->refs.end()) {
        if (napi_get_reference_value(env, it->second, &fn) != napi_ok || !fn) return std::nullopt;
        return fn;
    }
    std::optional<std::string> text = source();
    if (!text) return std::nullopt;
    napi_value script = nullptr;
    napi_ref ref = nullptr;
    // The script names nothing but its own parameters and locals: running it
    // only makes the function. Should it fail all the same (no stack left),
    // its exception is not the caller's.
    if (napi_create_string_utf8(env, text->data(), text->size(), &script) != napi_ok ||
        napi_run_script(env, script, &fn) != napi_ok || napi_create_reference(env, fn, 1, &ref) != napi_ok) {
        clear_pending(env);
        return std::nullopt;
    }
    fns->refs.emplace(key, ref);
    return fn;
}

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

// The tape's numbers reach the builder as typed arrays. A long tape is lent
// where it lies, not copied into fresh engine memory (which on a large answer
// costs as much again, first touches and all): its array buffer is detached
// once the builder has run, before the tape's storage can be reused or freed.
constexpr size_t kLentBytes = 64 * 1024;

// The storage of a lent array buffer that could not be detached, moved out of
// the tape: the buffer's finalizer frees it (empty when it was detached).
template <class T>
void free_kept(napi_env, void*, void* hint) {
    delete static_cast<std::vector<T>*>(hint);
}

template <class T>
struct TapeArray {
    napi_value array = nullptr;
    napi_value lent = nullptr;       // the array buffer to detach, when lent
    std::vector<T>* data = nullptr;  // the tape's storage it lies in
    std::vector<T>* kept = nullptr;  // the buffer's, freed by its finalizer

    bool make(napi_env env, napi_typedarray_type type, std::vector<T>& v) {
        const size_t bytes = v.size() * sizeof(T);
        napi_value buffer = nullptr;
        if (bytes >= kLentBytes) {
            auto* k = new std::vector<T>();
            if (napi_create_external_arraybuffer(env, v.data(), bytes, free_kept<T>, k, &buffer) != napi_ok)
                return false;  // k is the finalizer's, should one have been made (else a few bytes lost)
            lent = buffer;
            data = &v;
            kept = k;
        } else {
            void* at = nullptr;
            if (napi_create_arraybuffer(env, bytes, &at, &buffer) != napi_ok) return false;
            if (bytes > 0) std::memcpy(at, v.data(), bytes);
        }
        return napi_create_typedarray(env, type, v.size(), buffer, 0, &array) == napi_ok;
    }

    // Detached, or else its storage given to the buffer for good.
    void end(napi_env env, bool detach) {
        if (!lent) return;
        if (detach && napi_detach_arraybuffer(env, lent) == napi_ok) return;
        *kept = std::move(*data);
    }
};

// A no-op for may_detach().
constexpr std::string_view kNoop = "(function(){\"use strict\";return function(){};})()";

// Whether a buffer may be detached now. Detaching while the isolate is
// terminating (a worker being ended) aborts the process. Node marks the
// environment as stopping (no call into JavaScript goes through) before it
// asks the isolate to terminate, and the isolate only starts terminating
// when JavaScript runs: a call that goes through, with no JavaScript after it
// before the detach, says it is safe. With an exception pending (a setter
// threw) no call goes through either: that exception is left as it is.
bool may_detach(napi_env env) {
    bool pending = true;
    if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return false;
    auto noop = function_for(env, &kNoop, [] { return std::optional<std::string>(kNoop); });
    napi_value recv = nullptr, ignored = nullptr;
    if (noop && napi_get_undefined(env, &recv) == napi_ok &&
        napi_call_function(env, recv, *noop, 0, nullptr, &ignored) == napi_ok)
        return true;
    clear_pending(env);
    return false;
}

// Detaches what was lent, also when the builder threw: nothing of the
// program's can reach the tape's storage afterwards. When it may not be
// detached, the storage goes with the buffer and is never reused under it.
struct LentArrays {
    napi_env env;
    TapeArray<int32_t> ints;
    TapeArray<double> reals;
    ~LentArrays() {
        if (!ints.lent && !reals.lent) return;
        const bool detach = may_detach(env);
        ints.end(env, detach);
        reals.end(env, detach);
    }
};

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

// The lists' arrays, in tape order, each of its list's length.
bool list_table(napi_env env, const std::vector<uint32_t>& lengths, napi_value* out) {
    return gathered(env, lengths.size(), [&](size_t k, napi_value* v) {
        return napi_create_array_with_length(env, lengths[k], v) == napi_ok;
    }, out);
}

// The builder under `key` (compiled from source() on first use), or nullopt.
template <class MakeSource>
std::optional<napi_value> builder_for(napi_env env, const void* key, MakeSource&& source) {
    bool pending = false;
    // An exception from before the call is the caller's: leave it to the
    // ordinary writer, which fails on it as it always did.
    if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return std::nullopt;
    return function_for(env, key, std::forward<MakeSource>(source));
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

// The value of the tape, made by the builder. nullopt when a Node-API call
// failed (nothing of it left pending).
std::optional<Result<napi_value>> run(napi_env env, napi_value builder, Tape& tape, ListCut* cut = nullptr) {
    napi_value argv[4] = {};
    napi_value recv = nullptr, result = nullptr;
    LentArrays numbers{env, {}, {}};
    if (!numbers.ints.make(env, napi_int32_array, tape.ints) || !numbers.reals.make(env, napi_float64_array, tape.reals) ||
        !text_table(env, tape.texts.texts(), &argv[2]) || !list_table(env, tape.lists, &argv[3]) ||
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

template <class Encode, class MakeSource>
std::optional<Result<napi_value>> build(napi_env env, const void* key, Encode&& encode, MakeSource&& source,
                                        ListCut* cut = nullptr) {
    auto builder = builder_for(env, key, std::forward<MakeSource>(source));
    Tape tape;
    const LentStorage storage(tape);
    if (!builder || !encode(tape)) return std::nullopt;
    return run(env, *builder, tape, cut);
}

std::optional<std::string> list_source(const json::ListDesc& desc) {
    Source s;
    s.js += "v=I[i++];";
    s.list(desc, 0, "r");
    if (!s.ok) return std::nullopt;
    return wrap_builder(s.js);
}

std::optional<std::string> record_source(const json::RecordDesc& desc) {
    Source s;
    s.record(desc, 0, "r");
    if (!s.ok) return std::nullopt;
    return wrap_builder(s.js);
}

// The builder of a stream, and the tables' gatherer too: its finish()
// compiles nothing.
template <class MakeSource>
std::optional<napi_value> stream_builder(napi_env env, const void* key, MakeSource&& source) {
    auto builder = builder_for(env, key, std::forward<MakeSource>(source));
    if (!builder || !function_for(env, &kGather, [] { return std::optional<std::string>(kGather); }))
        return std::nullopt;
    return builder;
}

// The one list field of a record, when its elements are records.
const json::FieldDesc* only_record_list(const json::RecordDesc& desc) {
    const json::FieldDesc* found = nullptr;
    for (const json::FieldDesc& f : desc.fields) {
        if (f.kind != FieldKind::List) continue;
        if (found || f.list->element_kind != FieldKind::Record) return nullptr;
        found = &f;
    }
    return found;
}

// A sink onto a stream's state (its taker set by the stream).
// A list put on a tape batch by batch as it is read: what ListStream and
// RecordStream share.
struct StreamedList {
    napi_env env;
    napi_value builder;
    const json::ListDesc& list;
    Tape tape;
    bool encoded = true;

    StreamedList(napi_env e, napi_value b, const json::ListDesc& l) : env(e), builder(b), list(l) {
        lend(tape);
        tape.open_list();
    }
    ~StreamedList() { give_back(tape); }
    StreamedList(const StreamedList&) = delete;
    StreamedList& operator=(const StreamedList&) = delete;

    // The sink whose batches go onto the tape.
    json::ListSink sink(const json::FieldDesc& field, size_t batch) {
        json::ListSink out;
        out.field = &field;
        out.context = this;
        out.batch = batch;
        out.take = [](void* context, const void* l, size_t more) {
            auto* s = static_cast<StreamedList*>(context);
            if (s->encoded) s->encoded = s->tape.more_elements(s->list, l, more);
        };
        return out;
    }
    bool closed() { return encoded && tape.close_list(); }
};

}  // namespace

void clear_pending(napi_env env) {
    bool pending = false;
    napi_value ignored = nullptr;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) napi_get_and_clear_last_exception(env, &ignored);
}

std::optional<napi_value> compiled(napi_env env, const void* key,
                                   const std::function<std::optional<std::string>()>& source) {
    return builder_for(env, key, source);
}

std::optional<Result<napi_value>> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record) {
    return build(
        env, &desc, [&](Tape& t) { return t.record(desc, record, 0); }, [&] { return record_source(desc); });
}

std::optional<Result<napi_value>> list_to_js(napi_env env, const json::ListDesc& desc, const void* list,
                                             ListCut* cut) {
    return build(
        env, &desc, [&](Tape& t) { return t.list(desc, list, 0); }, [&] { return list_source(desc); }, cut);
}

struct ListStream::State : StreamedList {
    using StreamedList::StreamedList;
};

ListStream::ListStream(std::unique_ptr<State> s) : s_(std::move(s)) {}
ListStream::ListStream(ListStream&&) noexcept = default;
ListStream::~ListStream() = default;

std::optional<ListStream> ListStream::open(napi_env env, const json::ListDesc& desc) {
    auto builder = stream_builder(env, &desc, [&] { return list_source(desc); });
    if (!builder) return std::nullopt;
    return ListStream(std::make_unique<State>(env, *builder, desc));
}

json::ListSink ListStream::sink(const json::FieldDesc& field, size_t batch) { return s_->sink(field, batch); }

Result<napi_value> ListStream::finish() {
    State& s = *s_;
    std::optional<Result<napi_value>> out;
    if (s.closed()) out = run(s.env, s.builder, s.tape);
    if (!out) return fail(status_error(napi_generic_failure, "Failed to write the result"));
    return std::move(*out);
}

struct RecordStream::State : StreamedList {
    const json::RecordDesc& desc;
    const json::FieldDesc& field;
    State(napi_env env, napi_value builder, const json::RecordDesc& d, const json::FieldDesc& f)
        : StreamedList(env, builder, *f.list), desc(d), field(f) {}
};

RecordStream::RecordStream(std::unique_ptr<State> s) : s_(std::move(s)) {}
RecordStream::RecordStream(RecordStream&&) noexcept = default;
RecordStream::~RecordStream() = default;

std::optional<RecordStream> RecordStream::open(napi_env env, const json::RecordDesc& desc) {
    const json::FieldDesc* field = only_record_list(desc);
    if (!field) return std::nullopt;
    // The same builder as the record's whole road.
    auto builder = stream_builder(env, &desc, [&] { return record_source(desc); });
    if (!builder) return std::nullopt;
    return RecordStream(std::make_unique<State>(env, *builder, desc, *field));
}

json::ListSink RecordStream::sink(size_t batch) { return s_->sink(s_->field, batch); }

Result<napi_value> RecordStream::finish(const void* record) {
    State& s = *s_;
    std::optional<Result<napi_value>> out;
    if (s.closed()) {
        Tape tape;
        const LentStorage storage(tape);
        tape.splice(s.field, s.tape);
        if (tape.record(s.desc, record, 0)) out = run(s.env, s.builder, tape);
    }
    if (!out) return fail(status_error(napi_generic_failure, "Failed to write the result"));
    return std::move(*out);
}

}  // namespace tellsar::napi::tape
