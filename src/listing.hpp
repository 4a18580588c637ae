#pragma once

#include "output.hpp"
#include "result_file.hpp"
#include "run_end.hpp"

#include <cstdint>

// Each prime that the search reports as a line of the result file and as a sentence on
// standard output.

// The run's side of the search: where each prime goes.
struct listing {
    output& out;
    int result_file;
    // The size of the lines written whole.
    std::uintmax_t lines_size = 0;
    // And what they hold.
    written_check written{};
};

// Writes the prime's line to the file and its sentence to standard output: the line
// first, so that an interrupted run never has shown a prime that its file lacks.
run_end report_prime(listing& run, std::int32_t prime);

// Ends the listing, which ended as end says: the last sentences written out, or the file
// cut back to the primes that the user was shown; the file checked and closed.
run_end finish_listing(listing& run, run_end end);
