#pragma once

// The reason for a failed file or console operation, as a text for the user: German for
// the reasons that a user of this program can meet, the system's own text for any other.
const char* error_reason(int error_number);
