// Standard output's failures, for the whole program: the first one is kept
// with its cause, as the system names it, so that the program can stop and
// say so where it must.
#pragma once

// Flushes standard output; false when it has failed, now or earlier.
bool flush_standard_output();

// The errno value of standard output's first failure; 0 while it has none.
// On Windows the system's own error is read back, so that a pipe that
// nobody reads any more is EPIPE and a full disk ENOSPC, as on Linux.
int standard_output_error();
