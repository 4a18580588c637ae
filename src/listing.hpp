#pragma once

#include "output.hpp"
#include "result_file.hpp"
#include "run_end.hpp"

#include <cstdint>
#include <optional>

// Each prime that the search finds as a line of the result file and as a sentence on
// standard output: the line first, so that an interrupted run never has shown a prime
// that its file lacks.

// The run's side of the search: where each prime goes, and what stopped it.
struct listing {
    output& out;
    int result_file;
    // The size of the lines written whole.
    std::uintmax_t lines_size = 0;
    // A line that could not be written, or another failure of the file.
    run_end end{};
    // And what those lines hold, for the check at the end.
    written_hash written{};
    // Whether the search was stopped before its end.
    bool cut_short = false;
};

// Refuses a standard stream that is the result file, or leads to it: the program would
// write its sentences into the file that it lists the primes in, or read its own primes
// as the reply.
run_end refuse_a_standard_stream_as_the_file();

// The listing, with the result file opened and emptied once nothing else stands in the
// way; or, where something does, what stopped the run.
struct started_listing {
    std::optional<listing> primes;
    run_end end{};
};
[[nodiscard]] started_listing start_listing(output& out);

// Writes the prime's line to the file and its sentence to standard output. Returns
// whether the search goes on: not after a failed line, a failed write of standard output
// or a request to end.
[[nodiscard]] bool list_prime(listing& primes, std::int32_t prime);

// Ends the listing: the sentences collected so far written out, a last attempt after a
// failed line or within the bound after a request too; then, if anything stopped the run,
// the file cut back to the primes whose sentences were shown; the file checked and
// closed. Returns how the file's side ended.
run_end finish_listing(listing& primes);
