#pragma once

// Holds the console open until the user presses a key, so that a window opened just for
// this program does not vanish with its results. Called only where standard input and
// standard output are both the console, with all output written: otherwise nobody would
// be asked, or nobody could answer.
void pause_console();
