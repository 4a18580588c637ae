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
#include <cstddef>
#include <cstdint>

namespace {

// Standard output's failure, folded into how the run ended once everything has been
// written to it: a lost output must not pass for success, so the last buffer, too, has to
// arrive, and a file system that reports a failed write only at the close (as a
// network's may) is asked. A write given up after a request to end is none.
run_end with_standard_output(output& out, run_end end)
{
    if (flush(out) == 0 && !out.console) {
        out.error = close_standard_output();
    }
    if (out.error != 0 && !(out.error == EINTR && writing_given_up())) {
        end.output =
            out.console ? output_failure::console : output_failure::standard_output;
        end.output_error = out.error;
    }
    return end;
}

// A text of the program's that goes out at once, as the prompt before the reply.
bool said(output& out, const char* text, std::size_t size)
{
    return print(out, text, size) == 0 && flush(out) == 0;
}

bool ask_for_limit(output& out, std::int32_t& limit, run_end& end)
{
    if (!said(out, prompt.bytes, prompt.size)) {
        return false;
    }
    const auto reply = read_limit();
    // A reply that the console did not show, as from "echo 1000 | primzahlen", or one
    // ended by Ctrl-D rather than Enter, leaves the prompt's line open: the first sentence
    // or message would go on behind the reply. The line end goes out before the sentences,
    // which the buffer then holds alone.
    if (out.console && !(is_console(standard_input) && reply.line_ended) &&
        !said(out, line_end, line_end_size)) {
        return false;
    }
    if (!reply.limit) {
        end = {stop::bad_reply};
        return false;
    }
    limit = *reply.limit;
    return true;
}

// The dialogue, the search and the result file; standard output's failure is folded in
// after, from the output.
run_end run(output& out)
{
    if (const auto end = refuse_a_standard_stream_as_the_file(); end.stopped()) {
        return end;
    }
    std::int32_t limit = 0;
    run_end end;
    if (!ask_for_limit(out, limit, end)) {
        return end;
    }
    listing primes{out, -1, 0, {}};
    if (end = start_listing(primes); end.stopped()) {
        return end;
    }
    hold_interruptions();
    list_primes(limit, [&primes](std::int32_t prime) {
        return list_prime(primes, prime);
    });
    end = finish_listing(primes);
    end.interrupted = interrupted();
    if (ended_well(end) && out.error == 0) {
        static_cast<void>(said(out, closing_note.bytes, closing_note.size));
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
    run_end end = with_standard_output(out, run(out));
    if (!end.interrupted) {
        end_if_the_reader_left(end.output_error);
    } else if (end.output_error == EPIPE && the_reader_ends_the_program()) {
        // The request's signal ends the program, also where the reader went away with the
        // same request: without a word, as the reader's going alone would have ended it.
        end.output = output_failure::none;
    }
    report(end);
    if (end.interrupted) {
        end_as_interrupted();
    }
    // Without a person at a console, as in a pipe or a script, nobody could press the key
    // and the wait would never end.
    if (out.console && is_console(standard_input)) {
        pause_console();
    }
    return ended_well(end) ? 0 : 1;
}
