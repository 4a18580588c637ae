#pragma once

// A request to end the program that comes while the primes are listed: Ctrl-C, Ctrl-\, a
// hang-up or a termination signal on POSIX; Ctrl-C, Ctrl-Break or the console window's
// closing on Windows. While held, a request is only noted: the run stops at the next prime,
// writes out the sentences that it has collected, whose lines the file holds already, and
// then ends as the request would have ended it. A second request ends the program at once.

// Holds the requests from now on, except those that the program was started to ignore.
void hold_interruptions();

// Whether a request has come while they were held.
[[nodiscard]] bool interrupted();

// Ends the program as the request that came would have ended it.
[[noreturn]] void end_as_interrupted();

// Whether the bound for writing out after a request has passed: from then on a write that
// waits for its stream gives up, and write_all returns EINTR for what it could not write.
[[nodiscard]] bool writing_given_up();

// Lets a request end the program at once again, as before hold_interruptions.
void release_interruptions();
