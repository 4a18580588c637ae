#include "processor_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstddef>
#include <iterator>

namespace {

// Where the processor shows each feature, in the order of the enumeration: a bit of
// CPUID's words, and the register states that the system must keep for its registers
// (XCR0): none for SSE2, whose registers every x86-64 system and Windows keep; SSE's and
// AVX's (bits 1, 2) for AVX2; and for AVX-512 also the mask registers', the upper halves'
// of the first 16 registers and the upper 16 registers' (bits 5, 6, 7). The search's 16-bit
// lanes on AVX-512 need AVX512BW besides the foundation, AVX512F, which a Xeon Phi has
// alone: each is asked for by its own bit.
struct feature_bit {
    processor_feature feature;
    const char* name;
    std::uint32_t cpuid_words::*word;
    unsigned bit;
    std::uint32_t states;
};
constexpr std::uint32_t avx_states = 0x6;
constexpr std::uint32_t avx512_states = 0xe6;
constexpr feature_bit feature_bits[] = {
    {processor_feature::sse2, "sse2", &cpuid_words::leaf1_edx, 26, 0},
    {processor_feature::avx2, "avx2", &cpuid_words::leaf7_ebx, 5, avx_states},
    {processor_feature::avx512f, "avx512f", &cpuid_words::leaf7_ebx, 16, avx512_states},
    {processor_feature::avx512bw, "avx512bw", &cpuid_words::leaf7_ebx, 30, avx512_states},
};

constexpr bool features_in_the_order_of_the_enumeration()
{
    for (std::size_t i = 0; i < std::size(feature_bits); ++i) {
        if (feature_bits[i].feature != all_processor_features[i]) {
            return false;
        }
    }
    return std::size(feature_bits) == std::size(all_processor_features);
}
static_assert(features_in_the_order_of_the_enumeration());

// Whether the system says which register states it keeps: CPUID.1:ECX.OSXSAVE.
constexpr std::uint32_t system_says_its_states = std::uint32_t{1} << 27;

} // namespace

cpuid_words cpuid_words_of_this_processor()
{
    cpuid_words words;
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        words.leaf1_ecx = c;
        words.leaf1_edx = d;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        words.leaf7_ebx = b;
    }
    if ((words.leaf1_ecx & system_says_its_states) != 0) {
        // XCR0, which the intrinsic would read only in code compiled for XSAVE.
        __asm__("xgetbv" : "=a"(a), "=d"(d) : "c"(0));
        words.kept_states = a;
    }
    return words;
}

bool words_show(const cpuid_words& words, processor_feature feature)
{
    const auto& entry = feature_bits[static_cast<std::size_t>(feature)];
    return ((words.*entry.word >> entry.bit) & 1) != 0 &&
           (words.kept_states & entry.states) == entry.states;
}

const char* name_of(processor_feature feature)
{
    return feature_bits[static_cast<std::size_t>(feature)].name;
}

namespace {

// Read once per run: a hypervisor answers CPUID itself, in microseconds, which a small
// search would feel. One search at a time, as the tables: a plain flag.
cpuid_words words_of_this_processor;
bool words_read = false;

} // namespace

bool this_processor_has(processor_feature feature)
{
    if (!words_read) {
        words_of_this_processor = cpuid_words_of_this_processor();
        words_read = true;
    }
    return words_show(words_of_this_processor, feature);
}
#else
bool this_processor_has(processor_feature)
{
    return false;
}
#endif
