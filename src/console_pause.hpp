#pragma once

// Holds the console open until the user presses a key, so that a window opened
// just for this program does not vanish with its results.
void pause_console();
