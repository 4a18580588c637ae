#pragma once

// Opens the result file for writing, emptied, and keeps every other program, another run
// of this one included, from writing it for as long as it stays open here. A file that
// another program is writing is left as it was.
// Returns a file descriptor of the C runtime, or -1 with errno set; in_use then tells
// whether the file failed to open because another program holds it.
int open_result_file(const char* name, bool& in_use);

// Whether standard output or standard error is the file of that name, as after
// "primzahlen > Primzahlen.txt": the program would write its own output into its result
// file.
bool standard_output_is_file(const char* name);
