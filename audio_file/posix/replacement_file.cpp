#include "replacement_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include "removed_on_signal.h"

namespace {

// As many links as the kernel follows in one path before ELOOP.
constexpr int MAX_LINKS_FOLLOWED = 40;
// Room left in a file name for the new file's prefix and random suffix.
constexpr std::size_t MAX_BASE_IN_TEMPORARY_NAME = 200;

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_standard_stream(const struct stat& file, int fd) {
    struct stat stream {};
    return fstat(fd, &stream) == 0 && same_file(stream, file);
}

// The name of the file that path leads to through its symbolic links (path
// itself when it is none), which need not exist yet; 0, or an errno value.
int follow_links(const std::string& path, std::string* target) {
    std::string at = path;
    for (int followed = 0;; ++followed) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            break;  // a name not taken yet, or the end of a dangling link
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (followed == MAX_LINKS_FOLLOWED) return ELOOP;
        std::string to(PATH_MAX, '\0');
        const ssize_t n = readlink(at.c_str(), to.data(), to.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) == to.size()) return ENAMETOOLONG;
        to.resize(static_cast<std::size_t>(n));
        at = to.front() == '/' ? to : directory_of(at) + "/" + to;
    }
    *target = at;
    return 0;
}

// Six letters and digits that differ between processes and calls.
std::string random_suffix() {
    static std::atomic<std::uint64_t> calls{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(getpid()) << 40 ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      static_cast<std::uint64_t>(now.tv_sec) << 30 ^ (calls++ * 0x9E3779B97F4A7C15u);
    // A 64-bit finalizer, so that neighbouring inputs give unrelated names.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int k = 0; k < 6; ++k, x /= 36) s += DIGITS[x % 36];
    return s;
}

// A hidden name beside target that says whose it is.
std::string temporary_name(const std::string& target) {
    return directory_of(target) + "/." + base_of(target).substr(0, MAX_BASE_IN_TEMPORARY_NAME) + "." +
           random_suffix();
}

// Whether directory takes new names but lets none be removed or replaced
// (chattr +a): an old file there cannot be renamed over.
bool append_only_directory(const std::string& directory) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    const bool append_only = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    close(fd);
    return append_only;
#else
    (void)directory;
    return false;
#endif
}

#ifdef O_TMPFILE
// Gives the open file fd the name path; 0, or an errno value (EEXIST when
// the name is taken). AT_EMPTY_PATH needs a privilege; /proc/self/fd does not.
// Both are Linux's, as O_TMPFILE is: elsewhere no file is opened unnamed.
int link_descriptor(int fd, const std::string& path) {
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}
#endif

}  // namespace

int ReplacementFile::remove_file(const std::string& path) {
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

void ReplacementFile::name_temporary(const std::string& name) {
    if (temporary_on_signal_ >= 0) forget_on_signal(temporary_on_signal_);
    temporary_on_signal_ = -1;
    temporary_ = name;
    // Before the file is made, so that no moment has it named and not yet
    // known to the handler.
    if (!temporary_.empty()) temporary_on_signal_ = remove_on_signal(temporary_);
}

int ReplacementFile::open_named_beside(const std::string& target, unsigned mode) {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        name_temporary(temporary_name(target));
        fd = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        name_temporary("");
        errno = error;
    }
    close_on_signal(temporary_on_signal_, fd);
    return fd;
}

bool ReplacementFile::open(const char* path) {
    discard();
    failure_.clear();
    left_behind_.clear();
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    const std::string given = path;
    if (given.empty()) return failed("fopen", ENOENT);

    // What path leads to, symbolic links followed, and that file's name
    // here. Both are looked at before anything is written, so that what
    // cannot be replaced fails now; another program may replace the file
    // meanwhile, which only changes which old file is replaced.
    struct stat led_to {};
    const bool leads_to_a_file = stat(path, &led_to) == 0;
    if (!leads_to_a_file && errno != ENOENT) return failed("fopen", errno);
    std::string target;
    if (const int error = follow_links(given, &target); error != 0) return failed("fopen", error);
    struct stat old {};
    const bool replacing = lstat(target.c_str(), &old) == 0;
    if (!replacing && errno != ENOENT) return failed("fopen", errno);
    // /dev/stdout, /proc/self/fd/N: a link that the system follows to a file
    // with no name here, such as a pipe.
    const struct stat* kind = replacing ? &old : leads_to_a_file ? &led_to : nullptr;
    if (kind != nullptr) {
        if (S_ISDIR(kind->st_mode)) return failed("fopen", EISDIR);
        // A terminal, pipe, FIFO or device cannot be played back as written,
        // and writing one could hang (a FIFO without a reader) or mix the
        // track with this program's own messages.
        if (!S_ISREG(kind->st_mode)) return failed("fopen", "not a regular file");
        if (is_standard_stream(*kind, STDOUT_FILENO)) return failed("fopen", "the file is this program's standard output");
        if (is_standard_stream(*kind, STDERR_FILENO)) return failed("fopen", "the file is this program's standard error");
        if (!replacing) return failed("fopen", ENOENT);  // a file that was deleted, still open
    }
    const std::string base = base_of(target);
    if (base.empty()) return failed("fopen", EISDIR);  // "name/": fopen says the same
    const std::string directory = directory_of(target);
    if (replacing) {
        // A file the user may not write is left as it is: a rename over it
        // would get round its mode. (Gone since: another program renamed over
        // it, which is no reason to stop.)
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return failed("fopen", errno);
        // In a sticky directory such as /tmp only a file's owner may rename
        // over it; find out now rather than after the write.
        struct stat dir {};
        const uid_t me = geteuid();
        if (stat(directory.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && me != 0 && old.st_uid != me &&
            dir.st_uid != me) {
            return failed("fopen", EPERM);
        }
        if (append_only_directory(directory)) return failed("fopen", EPERM);
    } else {
        const long name_max = pathconf(directory.c_str(), _PC_NAME_MAX);
        if (base.size() > static_cast<std::size_t>(name_max > 0 ? name_max : NAME_MAX)) return failed("fopen", ENAMETOOLONG);
    }

    // A new file gets the mode fopen would give it (0666 less the umask, or
    // the directory's default ACL); a replaced file's mode and owner are set
    // below, and until then only its owner may read it.
    const mode_t create_mode = replacing ? 0600 : 0666;
    int fd = -1;
    unnamed_ = false;
#ifdef O_TMPFILE
    // Without a name until it is complete, so that a kill or a crash during
    // the write leaves nothing behind. Readable, so that playback reads what
    // was written through this descriptor.
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, create_mode);
    unnamed_ = fd >= 0;
#endif
    // Else named from the start (vfat, NFS, sshfs): removed by a signal that
    // ends the program, as the unnamed file vanishes with it.
    if (fd < 0) fd = open_named_beside(target, create_mode);
    if (fd < 0) return failed("fopen", errno);
    if (replacing) {
        // The owner only where the program may set it (root, or a group the
        // user belongs to); the permission bits after it, since a change of
        // owner clears set-user-ID.
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Owned by this user, as a file it creates.
        }
        fchmod(fd, old.st_mode & 07777);
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        remove_temporary();
        return failed("fopen", error);
    }
    target_ = target;
    replacing_ = replacing;
    replaced_has_one_name_ = replacing && old.st_nlink == 1;
    replaced_device_ = replacing ? static_cast<unsigned long long>(old.st_dev) : 0;
    replaced_inode_ = replacing ? static_cast<unsigned long long>(old.st_ino) : 0;
    writeback_started_ = 0;
    return true;
}

void ReplacementFile::start_writeback() {
#if defined(__linux__)
    if (stream_ == nullptr || std::fflush(stream_) != 0) return;  // commit reports a failed flush
    const int fd = fileno(stream_);
    const off_t written = lseek(fd, 0, SEEK_CUR);
    // Whole pages only: a page still to be completed by the next write is
    // left for the sync, instead of going to the disk twice.
    static const long long page = std::max(1L, sysconf(_SC_PAGESIZE));
    const long long end = written < 0 ? 0 : static_cast<long long>(written) / page * page;
    if (end <= writeback_started_) return;
    sync_file_range(fd, writeback_started_, end - writeback_started_, SYNC_FILE_RANGE_WRITE);
    writeback_started_ = end;
#endif
}

// The rename frees the old file, cached pages first; on one processor, or
// while the disk is idle, that costs as much now as then, and elsewhere it
// runs beside the render instead of after it.
void ReplacementFile::drop_cache_of_replaced_file() {
    if (!replacing_ || !replaced_has_one_name_) return;
    const int fd = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // not readable, or gone: the rename does it all
    struct stat st {};
    // Only the file seen at open: another put there meanwhile is left alone.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_dev) == replaced_device_ &&
        static_cast<unsigned long long>(st.st_ino) == replaced_inode_ && st.st_nlink == 1) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    close(fd);
}

bool ReplacementFile::commit() {
    if (stream_ == nullptr) return false;
    if (std::fflush(stream_) != 0) {
        const int error = errno;
        discard();
        return failed("fflush", error);
    }
    // On disk before its name: after a crash the path holds the old file or
    // the whole new one, on every file system (ext4 does this by itself only
    // when a file is replaced, not for a new name). What it costs is in
    // docs/files-and-signals.md.
    const int fd = fileno(stream_);
    if (fsync(fd) != 0) {
        const int error = errno;
        discard();
        return failed("fsync", error);
    }
    // Kept open for playback, which then reads these very bytes.
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    close_on_signal(temporary_on_signal_, kept);
    bool placed = false;
#ifdef O_TMPFILE
    if (unnamed_) {
        // A new name is given the finished file itself: nothing else is
        // created, and nothing is renamed or removed (an append-only
        // directory allows that much). A name taken meanwhile by another
        // program is replaced like any old file.
        int error = replacing_ ? EEXIST : link_descriptor(fd, target_);
        placed = error == 0;
        // Else a name beside the target for the finished file, then the
        // rename. A kill between the two leaves that name behind.
        for (int attempt = 0; !placed && error == EEXIST && attempt < 100; ++attempt) {
            name_temporary(temporary_name(target_));
            error = link_descriptor(fd, temporary_);
        }
        if (!placed && error == 0) {
            close_on_signal(temporary_on_signal_, fd);
            close_on_signal(temporary_on_signal_, kept);
        }
        if (!placed && error != 0) {
            // The system links no unnamed file here (no /proc mounted, and
            // AT_EMPTY_PATH refused without CAP_DAC_READ_SEARCH before Linux
            // 6.10): a named copy of it goes in its place by the rename, as
            // on a file system without unnamed files. Its own failure is
            // the one reported.
            name_temporary("");
            const char* call = "fopen";
            error = copy_beside_target(fd, &call);
            if (error != 0) {
                if (kept >= 0) close(kept);
                discard();
                return failed(call, error);
            }
        }
        unnamed_ = false;
    }
#endif
    std::FILE* closing = stream_;
    stream_ = nullptr;
    if (std::fclose(closing) != 0) {
        const int error = errno;
        if (placed) {
            // Linked at the target itself, complete and synced: it stays.
            descriptor_ = kept;
            return true;
        }
        if (kept >= 0) close(kept);
        failed("fclose", error);
        remove_temporary();
        return false;
    }
    if (!placed && rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        if (kept >= 0) close(kept);
        failed("rename", error);
        remove_temporary();
        return false;
    }
    name_temporary("");
    descriptor_ = kept;
    return true;
}

#ifdef O_TMPFILE
int ReplacementFile::copy_beside_target(int from, const char** call) {
    struct stat unnamed {};
    if (fstat(from, &unnamed) != 0) return errno;
    *call = "fopen";
    const int to = open_named_beside(target_, 0600);
    if (to < 0) return errno;
    // The owner and mode the unnamed file was given (the old file's, or a
    // new file's own).
    if (fchown(to, unnamed.st_uid, unnamed.st_gid) != 0 && fchown(to, static_cast<uid_t>(-1), unnamed.st_gid) != 0) {
        // Owned by this user, as a file it creates.
    }
    fchmod(to, unnamed.st_mode & 07777);
    int error = 0;
    *call = "fwrite";
    off_t at = 0;
    const off_t size = unnamed.st_size;
    bool in_kernel = true;
    std::unique_ptr<char[]> buffer;
    constexpr std::size_t BUFFER_BYTES = 1 << 16;
    while (error == 0 && at < size) {
        const std::size_t want = static_cast<std::size_t>(size - at);
        ssize_t n = -1;
        if (in_kernel) {
            loff_t in = at, out = at;  // 64 bits, also where off_t is 32
            n = copy_file_range(from, &in, to, &out, want, 0);
            if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
                in_kernel = false;
                continue;
            }
        } else {
            if (!buffer) buffer.reset(new char[BUFFER_BYTES]);
            n = pread(from, buffer.get(), std::min(want, BUFFER_BYTES), at);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = pwrite(to, buffer.get() + done, static_cast<std::size_t>(n - done), at + done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    n = -1;
                    if (w == 0) errno = EIO;
                    break;
                }
                done += w;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else if (n == 0) error = EIO;  // the file is shorter than it said
        else at += n;
    }
    if (error == 0 && fsync(to) != 0) {
        error = errno;
        *call = "fsync";
    }
    if (close(to) != 0 && error == 0) {
        error = errno;
        *call = "fclose";
    }
    if (error != 0) remove_temporary();
    return error;
}
#endif
