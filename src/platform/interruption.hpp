#pragma once

// A request to end the program that comes while the primes are listed: Ctrl-C, Ctrl-\, a
// hang-up or a termination signal on POSIX; Ctrl-C, Ctrl-Break or the console window's
// closing on Windows. While held, a request is only noted: the run stops at the next prime,
// writes out the sentences that it has collected, whose lines the file holds already, as
// far as the output takes them within a short bound, cuts from the file what did not
// arrive, and then ends as the request would have ended it. Requests that come together,
// as from timeout, which signals the program and then its process group, are one request.

// Holds the requests from now on, except those that the program was started to ignore.
void hold_interruptions();

// Whether a request has come while they were held.
[[nodiscard]] bool interrupted();

// Whether the bound for writing out after a request has passed: from then on a write that
// waits for its stream gives up, and write_all returns EINTR for what it could not write.
[[nodiscard]] bool writing_given_up();

// Ends the program as the request that came would have ended it. Called with the requests
// still held, once everything that the run could write has been written.
[[noreturn]] void end_as_interrupted();

// Lets a request end the program at once again, as before hold_interruptions; called only
// where none has come.
void release_interruptions();
