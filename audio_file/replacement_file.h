// A file written beside the one it replaces and put in its place once it is
// complete and synced: at any moment the path holds the old file or the whole
// new one, never a part of either. A new name gets the finished file linked
// at it directly where the system allows (Linux); an old file is replaced by
// one rename.
#pragma once

#include <cstdio>
#include <string>

class ReplacementFile {
public:
    // print_failures: each failure's line goes to standard error as it
    // happens; else the caller takes it from failure() and prints it when
    // the time comes.
    explicit ReplacementFile(bool print_failures = true) : print_failures_(print_failures) {}
    // Discards a file that was not committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Checks that path can be replaced and opens the new file beside it, in
    // the directory of the file a symbolic link names. Only a regular file or
    // a name not yet taken can be written: a directory, a device, a FIFO, a
    // socket or the program's own standard output or error is refused before
    // anything is written, and so is a file the user may not write or
    // rename over. On failure returns false with the line "fopen: " and the
    // reason in failure(); nothing is created.
    bool open(const char* path);

    // The new file; valid from a successful open until commit or discard.
    std::FILE* stream() const { return stream_; }

    // Starts writing what the new file holds so far out to disk, without
    // waiting for it, so that commit's sync has less left to wait for: the
    // whole pages written since the last call (Linux; Windows has no such
    // call for a buffered file, and does nothing). Only from the thread that
    // writes the file.
    void start_writeback();

    // Drops what the system caches of the old file that the new one is to
    // replace, when the rename will free it (its only name): the rename then
    // has that much less to do, and this can run while other work does. Its
    // contents stay as they are, on disk (POSIX; elsewhere nothing).
    void drop_cache_of_replaced_file();

    // Flushes the new file, syncs it to disk, closes it and puts it at the
    // path: linked there when the name is new, else renamed over the old
    // file. On failure returns false with "fflush: ...", "fsync: ...",
    // "fclose: ...", "link: ..." or "rename: ..." in failure(); the old file
    // is then as it was, and the new one is gone (or named in
    // left_behind()).
    bool commit();

    // The line that says why the last open or commit failed, without its
    // line end.
    const std::string& failure() const { return failure_; }

    // After a failure: the line that names a file of ours that could not be
    // removed, without its line end; empty when nothing is left behind.
    const std::string& left_behind() const { return left_behind_; }

    // After a successful commit: a descriptor open for reading on the file
    // now in place, for the caller to close (POSIX); -1 where there is none.
    // It reads what was written even when the path leads elsewhere by then.
    int take_descriptor();

    // Records a failure of the caller's own (a write), as open and commit do.
    void fail(const char* call, int error);

    // Closes and removes the new file; the path keeps what it had.
    void discard();

private:
    // Record (and print, where asked) "call: reason"; false, for the caller
    // to return.
    bool failed(const char* call, const char* reason);
    bool failed(const char* call, int error);
    // Removes the named new file, and says so in left_behind() when it stays.
    void remove_temporary();
    // The new file's name beside the target from now on, empty for none.
    // POSIX: while it has one, a signal that ends the process removes it.
    void name_temporary(const std::string& name);
    // POSIX: opens a new file at a fresh hidden name beside target, which
    // temporary_ then holds; -1 with errno set when none can be made.
    int open_named_beside(const std::string& target, unsigned mode);
    // POSIX: a synced copy of the unnamed file from at such a name, for the
    // rename; 0, or an errno value with *call the call that failed.
    int copy_beside_target(int from, const char** call);
    // Removes the file at path (the system's own call); 0, or an errno value.
    static int remove_file(const std::string& path);

    bool print_failures_;
    long long writeback_started_ = 0;  // bytes from the start that the disk was asked for
    std::string failure_;
    std::string left_behind_;
    int descriptor_ = -1;     // the committed file, for reading
    bool replacing_ = false;  // an old file was at the path when opened
    bool replaced_has_one_name_ = false;
    unsigned long long replaced_device_ = 0, replaced_inode_ = 0;
    std::FILE* stream_ = nullptr;
    std::string target_;      // the file replaced, symbolic links followed
    std::string temporary_;   // the new file's name beside it, once it has one
    int temporary_on_signal_ = -1;  // POSIX: its handle for the signals' removal
    // Linux: the new file has no name until commit. Windows: it is marked
    // for deletion when closed until commit.
    bool unnamed_ = false;
};
