// Where a tape's storage lives: kept between calls on this thread, and lent
// to the builder as typed arrays over it, detached once the builder has run.
#pragma once

#include <node_api.h>

#include <cstring>
#include <vector>

#include "napi/tape.h"

namespace tellsar::napi::tape {

// The tape's storage, texts included, kept between calls on this thread:
// glibc gives the freed top of its heap back to the system at once, and
// where a first touch of memory is dear every call would fault the same
// pages in again. Kept only up to kKeptBytes, and only one set (a call made
// from a builder's setter takes fresh storage).
inline constexpr size_t kKeptBytes = size_t{16} << 20;

size_t storage_bytes(const Tape& t);
void lend(Tape& t);
void give_back(Tape& t);

struct LentStorage {
    Tape& tape;
    explicit LentStorage(Tape& t) : tape(t) { lend(t); }
    ~LentStorage() { give_back(tape); }
    LentStorage(const LentStorage&) = delete;
    LentStorage& operator=(const LentStorage&) = delete;
};

// The tape's numbers reach the builder as typed arrays. A long tape is lent
// where it lies, not copied into fresh engine memory (which on a large answer
// costs as much again, first touches and all): its array buffer is detached
// once the builder has run, before the tape's storage can be reused or freed.
inline constexpr size_t kLentBytes = 64 * 1024;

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

// Whether a buffer may be detached now. Detaching while the isolate is
// terminating (a worker being ended) aborts the process. Node marks the
// environment as stopping (no call into JavaScript goes through) before it
// asks the isolate to terminate, and the isolate only starts terminating
// when JavaScript runs: a call that goes through, with no JavaScript after it
// before the detach, says it is safe. With an exception pending (a setter
// threw) no call goes through either: that exception is left as it is.
bool may_detach(napi_env env);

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

}  // namespace tellsar::napi::tape
