#pragma once

#include "output.hpp"
#include "result_file.hpp"
#include "run_end.hpp"

#include <cstdint>

// Each prime that the search finds as a line of the result file and as a sentence on
// standard output.

// The run's side of the search: where each prime goes, and what stopped it.
struct listing {
    output& out;
    int result_file;
    // The size of the lines written whole.
    std::uintmax_t lines_size = 0;
    // A line that could not be written, or another failure of the file.
    run_end end;
    // And what those lines hold, for the check at the end.
    written_check written{};
    // Whether the search was stopped before its end.
    bool cut_short = false;
};

// Refuses a standard stream that is the result file, or leads to it: like cat with its
// input as its output, the program would read back its own prompt and write its sentences
// and its primes into one file; or it would read its own primes as the reply.
run_end refuse_a_standard_stream_as_the_file();

// Opens the result file for the listing and empties it, once nothing else stands in the
// way; a standard stream may have become the file since the first look, by a rename while
// the program waited for the reply.
run_end start_listing(listing& primes);

// Writes the prime's line to the file and its sentence to standard output: the line
// first, so that an interrupted run never has shown a prime that its file lacks. Returns
// whether the search goes on: not after a failed line, a failed write of standard output
// or a request to end.
[[nodiscard]] bool list_prime(listing& primes, std::int32_t prime);

// The size of the lines in the file whose sentences were not shown, where standard output
// failed: the buffer holds nothing but sentences while the primes are listed, each its
// line, the prime's digits and a line end, with the sentence's words between. A sentence
// counts as shown once its prime's digits and the blank after them arrived: the reader
// has seen the whole number.
[[nodiscard]] std::uintmax_t lines_not_shown(const output& out);

// Ends the listing: the sentences collected so far written out, a last attempt after a
// failed line or within the bound after a request too; then, if anything stopped the run,
// the file cut back to the primes whose sentences arrived whole; the file checked and
// closed. Returns how the file's side ended.
run_end finish_listing(listing& primes);
