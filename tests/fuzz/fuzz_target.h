#pragma once
// One source file per fuzz target, built two ways: with KELTAVO_LIBFUZZER as a libFuzzer program
// of its own, and otherwise as one of the targets that fuzz_corpus_test replays the committed
// corpus through, so every seed and every fixed crash stays a regression case.
//
//   KELTAVO_FUZZ_INIT(name) { ... }                      // optional, once before the first input
//   KELTAVO_FUZZ_TARGET(name) { ... data, size ... }      // one input; return 0
//
// FUZZ_CHECK states an invariant: under libFuzzer a failure aborts (a crash with the input
// saved), in the replay it fails the test of the corpus file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);
using InitFn = void (*)();

#ifdef KELTAVO_LIBFUZZER
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}
#else
void Fail(const char* file, int line, const char* what);
bool RegisterTarget(const char* name, TargetFn run);
bool RegisterInit(const char* name, InitFn init);
#endif

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : fuzz::Fail(__FILE__, __LINE__, #condition))

#ifdef KELTAVO_LIBFUZZER
#define KELTAVO_FUZZ_INIT(name)                          \
    static void FuzzInit_##name();                       \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { \
        FuzzInit_##name();                               \
        return 0;                                        \
    }                                                    \
    static void FuzzInit_##name()
#define KELTAVO_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define KELTAVO_FUZZ_INIT(name)                                     \
    static void FuzzInit_##name();                                  \
    [[maybe_unused]] static const bool kFuzzInitRegistered_##name = \
        fuzz::RegisterInit(#name, FuzzInit_##name);                 \
    static void FuzzInit_##name()
#define KELTAVO_FUZZ_TARGET(name)                                     \
    static int FuzzTarget_##name(const uint8_t* data, size_t size);   \
    [[maybe_unused]] static const bool kFuzzTargetRegistered_##name = \
        fuzz::RegisterTarget(#name, FuzzTarget_##name);               \
    static int FuzzTarget_##name(const uint8_t* data, size_t size)
#endif
