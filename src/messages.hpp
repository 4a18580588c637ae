#pragma once

#include "run_end.hpp"
#include "text.hpp"

#include <cstddef>

// Every text of the program that the user sees, and the message for each way that a run
// can end: all of them in German, in plain ASCII, which a Windows console shows in any of
// its code pages. The texts for standard output end their lines with the platform's line
// end (text.hpp).

// The result file's name, in the current folder.
extern const char* const result_file_name;

extern const text prompt;
extern const text closing_note;
// What follows a prime's digits in its sentence, before the line end.
extern const text prime_sentence_words;
// The longest that those words may be, for the listing's room for a sentence.
constexpr std::size_t longest_sentence_words = 32;
// The request of the wait for a key, where the program stands in for PAUSE.
extern const text key_request;

// The reason for a failed file or console operation, as a text for the user: German for
// the reasons that a user of this program can meet, the system's own text for any other.
const char* error_reason(int error_number);

// Tells the user on standard error what stopped the run, each failure in a message of its
// own and in the order they came: what stopped the run, then standard output's failure,
// then a file that could not be cut back after them. A run that ended well, or by a
// request alone, has nothing to say.
void report(const run_end& end);
