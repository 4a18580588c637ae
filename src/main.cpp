// Asks for a limit and lists every prime from 3 up to one below it, each as a line in
// the result file and as a sentence on the console.
#include "console_pause.hpp"
#include "interruption.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "output.hpp"
#include "prime_search.hpp"
#include "reply.hpp"
#include "run_end.hpp"
#include "standard_streams.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>

namespace {

// A text of the program's that goes out at once, as the prompt before the reply.
bool said(output& out, text words)
{
    return print(out, words) == 0 && flush(out) == 0;
}

// The limit that the user gives; nothing where the prompt could not be written or the
// reply gives no whole number.
std::optional<std::int32_t> ask_for_limit(output& out)
{
    if (!said(out, prompt)) {
        return std::nullopt;
    }
    const auto reply = read_limit();
    // A reply that the console did not show, as from "echo 1000 | primzahlen", or one
    // ended by Ctrl-D rather than Enter, leaves the prompt's line open: the first sentence
    // or message would go on behind the reply.
    if (writes_a_console(out) && !(is_console(standard_input) && reply.line_ended)) {
        static_cast<void>(print(out, line_end));
    }
    return reply.limit;
}

// The dialogue, the search and the result file; standard output's end is the output's.
run_end run(output& out)
{
    if (const auto end = refuse_a_standard_stream_as_the_file(); end.stopped()) {
        return end;
    }
    const auto limit = ask_for_limit(out);
    if (!limit) {
        // Where the prompt could not be written, no reply was read: standard output's
        // failure alone is told.
        return {ended_so_far(out).failure == output_failure::none ? stop::bad_reply
                                                                  : stop::none};
    }
    auto [started, end] = start_listing(out);
    if (!started) {
        return end;
    }
    listing& primes = *started;
    hold_interruptions();
    list_primes(*limit, [&primes](std::int32_t prime) {
        return list_prime(primes, prime);
    });
    end = finish_listing(primes);
    end.interrupted = interrupted();
    end.output = ended_so_far(out);
    if (ended_well(end)) {
        static_cast<void>(said(out, closing_note));
    }
    // A request that came at any time since they were held, also after the last prime,
    // ends the program once all is written and said; until then it stays held.
    if (!interrupted()) {
        release_interruptions();
    }
    // One that came in between is still noted, and its signal now ends the program.
    end.interrupted = interrupted();
    return end;
}

} // namespace

int main()
{
    prepare_interruptions();
    prepare_standard_streams();
    output out = standard_output_stream();
    run_end end = run(out);
    end.output = finish(out);
    if (!end.interrupted) {
        end_if_the_reader_left(end.output.error);
    } else if (end.output.error == EPIPE && the_reader_ends_the_program()) {
        // The request's signal ends the program, also where the reader went away with the
        // same request: without a word, as the reader's going alone would have ended it.
        end.output = {};
    }
    report(end);
    if (end.interrupted) {
        end_as_interrupted();
    }
    // Without a person at a console, as in a pipe or a script, nobody could press the key
    // and the wait would never end.
    if (writes_a_console(out) && is_console(standard_input)) {
        pause_console(key_request);
    }
    return ended_well(end) ? 0 : 1;
}
