#pragma once

#include "output.hpp"

// What stopped a run before it listed every prime, each with its own message.
enum class stop {
    none,
    output_is_result_file,
    input_is_result_file,
    bad_reply,
    file_held,
    file_is_socket,
    file_not_created,
    // Also where the file opened could not be emptied.
    file_not_opened,
    file_not_written,
    file_replaced,
    file_changed,
};

// How a run ended: well, or what stopped it, each with the system's reason, and whether a
// request to end the program came. Standard output's failure stands beside the stop, as
// both can fail in one run, as on one full disk.
struct [[nodiscard]] run_end {
    stop why = stop::none;
    int error = 0;
    output_end output{};
    // Where the file could not be cut back to the primes shown after a failure, why.
    int cut_error = 0;
    bool interrupted = false;
    // Whether the search ran to its end, each of its primes listed.
    bool listed_every_prime = false;

    [[nodiscard]] bool stopped() const
    {
        return why != stop::none || output.failure != output_failure::none || interrupted;
    }
};

// The one condition for a run that may say that it has listed the primes, by the closing
// note and the exit status 0: every prime listed, and nothing that stopped it, also where
// its search was cut short for a reason that nothing else names.
[[nodiscard]] inline bool ended_well(const run_end& end)
{
    return end.listed_every_prime && !end.stopped();
}
