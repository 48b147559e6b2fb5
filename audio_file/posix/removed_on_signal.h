// Names of our own files that must not outlive the process: a signal that
// ends it (Ctrl+C, kill, a hang-up, a fault) removes them first, then ends
// the process by that same signal, as its default action would have.
#pragma once

#include <string>

// Registers path (a hidden file beside the one it will replace) for removal
// by a terminating signal, and from the first registration on catches every
// such signal whose action is still the default (one that is ignored, or
// has a handler of the caller's, is left as it is). Returns a handle for
// forget_on_signal, or -1 when no more names can be held. Any thread.
int remove_on_signal(const std::string& path);

// The name of handle is no longer ours to remove (renamed into place, or
// removed already); with the last one gone the signals' actions are put back.
void forget_on_signal(int handle);
