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

// fd holds the file of handle open: a signal points it at the null device
// before it removes the name, so that no file system keeps the file on for
// the descriptor of a dying process (FUSE's .fuse_hidden files, NFS's .nfs
// ones). Two at most for one name; a descriptor closed before the name is
// forgotten is harmless, since the process ends right after the handler.
void close_on_signal(int handle, int fd);

// The name of handle is no longer ours to remove (renamed into place, or
// removed already); with the last one gone the signals' actions are put back.
void forget_on_signal(int handle);
