// A file written beside the one it replaces and put in its place by one
// rename once it is complete and closed without error: at any moment the path
// holds the old file or the whole new one, never a part of either.
#pragma once

#include <cstdio>
#include <string>

class ReplacementFile {
public:
    ReplacementFile() = default;
    // Discards a file that was not committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Checks that path can be replaced and opens the new file beside it, in
    // the directory of the file a symbolic link names. Only a regular file or
    // a name not yet taken can be written: a directory, a device, a FIFO, a
    // socket or the program's own standard output or error is refused before
    // anything is written. On failure prints "fopen: " and the reason on
    // standard error and returns false; nothing is created.
    bool open(const char* path);

    // The new file; valid from a successful open until commit or discard.
    std::FILE* stream() const { return stream_; }

    // Flushes the new file, syncs it to disk, closes it and renames it over
    // the old one. On failure prints "fflush: ...", "fsync: ...", "fclose: ..."
    // or "rename: ..." and returns false; the old file is then as it was, and
    // the new one is gone.
    bool commit();

    // Closes and removes the new file; the path keeps what it had.
    void discard();

private:
    std::FILE* stream_ = nullptr;
    std::string target_;      // the file replaced, symbolic links followed
    std::string temporary_;   // the new file's name beside it, once it has one
    // Linux: the new file has no name until commit. Windows: it is marked
    // for deletion when closed until commit.
    bool unnamed_ = false;
};
