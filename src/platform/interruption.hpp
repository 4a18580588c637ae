#pragma once

// A request to end the program that comes while the primes are listed: on POSIX any signal
// whose default action ends a program (Ctrl-C, Ctrl-\, a hang-up, a termination signal, a
// watchdog's alarm, SIGUSR1, the real-time signals, ...), but for the faults and for those
// that the program was started with ignored or blocked, which stay so; on Windows Ctrl-C,
// Ctrl-Break or the console window's closing. While held, a request is only noted: the
// run stops at the next prime, writes out the sentences that it has collected, whose lines
// the file holds already, as far as the output takes them within a short bound, cuts from
// the file what did not arrive, and then ends as the request would have ended it.
// Requests that come together, as from timeout, which signals the program and then its
// process group, are one request.

// Called first of all: on Windows, from here on a request ends the program with the same
// exit code in every phase, whatever the runtime's own default would give.
void prepare_interruptions();

// Holds the requests from now on.
void hold_interruptions();

// Whether a request has come while they were held.
[[nodiscard]] bool interrupted();

// Whether the bound for writing out after a request has passed: from then on a write that
// waits for its stream gives up, and write_all returns EINTR for what it could not write.
// Before, a write that anything interrupts goes on.
[[nodiscard]] bool writing_given_up();

// Ends the program as the request that came would have ended it. Called with the requests
// still held, once everything that the run could write has been written.
[[noreturn]] void end_as_interrupted();

// Lets a request end the program at once again, as before hold_interruptions; called only
// where none has come.
void release_interruptions();

#ifdef _WIN32
// The console's handler, which the system calls on a thread of its own for each event:
// Ctrl-C, Ctrl-Break and the closing of the window are requests, each of which ends the
// program, and it never returns for them; it returns 0 for any other event, which it
// leaves to the system. The tests call it with each event.
int __stdcall console_request(unsigned long event);
#endif
