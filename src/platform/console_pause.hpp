#pragma once

#include "text.hpp"

// Holds the console open until the user presses a key, so that a window opened just for
// this program does not vanish with its results. Called only where standard input and
// standard output are both the console, with all output written: otherwise nobody would
// be asked, or nobody could answer. Where the program waits itself, it asks with the
// request; on Windows the command interpreter's PAUSE asks with its own.
void pause_console(text request);
