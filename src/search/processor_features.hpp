// The processor features that the search's vector units need: whether this processor has
// them, by CPUID, and whether the operating system keeps their registers, by XGETBV.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
// The processor features that a unit can need.
enum class processor_feature { sse2, avx2, avx512f, avx512bw };
inline constexpr processor_feature all_processor_features[] = {
    processor_feature::sse2, processor_feature::avx2, processor_feature::avx512f,
    processor_feature::avx512bw};

// The words in which a processor shows its features, as far as the search asks: those of
// CPUID's leaves 1 and 7 that hold them, and the register states that the operating system
// keeps (XCR0's low half; none where the processor has no XGETBV for the system to say).
struct cpuid_words {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint32_t kept_states = 0;
};

// This processor's words.
cpuid_words cpuid_words_of_this_processor();

// Whether a processor with these words has the feature and its registers kept.
bool words_show(const cpuid_words& words, processor_feature feature);

// The feature's name, as GCC and Linux's /proc/cpuinfo name it.
const char* name_of(processor_feature feature);
#else
enum class processor_feature {};
#endif

// Whether this processor has the feature and the operating system keeps its registers.
bool this_processor_has(processor_feature feature);
