/*
 * Checks the float-to-PCM16 conversion first by fixed cases and by a dense sweep, then the WAV
 * files that save_wav leaves on disk, down to header bytes, modes, links and error text. Most
 * tests save into a fresh TempDir, read the result back as bytes and list the directory, so that a
 * stray helper file shows as well as a wrong track. Cases that change limits, user or descriptors
 * fork through save_in_child, because those changes belong to a whole process and would spoil the
 * tests after them. The last test drives ReplacementFile directly, without a WAV around it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "little_endian.h"
#include "replacement_file.h"
#include "wav_writer.h"
#include "test_process.h"

namespace {

// Does no bounds check: the caller must know that four bytes exist at this offset, which is why
// tests assert the file's size before reading fields.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return read_le32(reinterpret_cast<const unsigned char*>(b.data() + at));
}

unsigned u16(const std::string& b, std::size_t at) {
    return read_le16(reinterpret_cast<const unsigned char*>(b.data() + at));
}

// k counts single samples, not frames: the channels alternate, so frame f has samples 2f and 2f +
// 1. Sample 3 lies at byte 44 + 6 = 50. The cast brings the sign back, 0x8001 reading as -32767.
std::int16_t sample_at(const std::string& b, std::size_t k) {
    return static_cast<std::int16_t>(u16(b, 44 + 2 * k));
}

}  // namespace

TEST(Pcm16, ClampsScalesAndTruncates) {
    struct Case {
        // The stored value is v times 32767 with the fraction cut off towards zero: 0.5 gives
        // 16383.5 and so 16383, and -0.5 gives -16383, where rounding down would give -16384. The
        // scale is the same on both sides, so -32768 does not occur.
        float v;
        int stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0},         {1.0f, 32767},     {-1.0f, -32767},   {1.5f, 32767},    {-7.0f, -32767},
        {0.99999f, 32766}, {0.00003f, 0},     {-0.00003f, 0},    {0.5f, 16383},    {-0.5f, -16383},
        {-0.99999f, -32766},
        // Next to the clamps, at the ends of float's range, signed zero and
        // the smallest subnormal.
        {0x1.fffffep-1f, 32766}, {0x1.000002p+0f, 32767}, {-0x1.000002p+0f, -32767}, {inf, 32767},
        {-inf, -32767}, {-0.0f, 0}, {0x1p-149f, 0}, {-0x1p-149f, 0},
        // NaN: std::min(1.0f, NaN) is 1.
        {std::numeric_limits<float>::quiet_NaN(), 32767},
    };
    for (const Case& c : cases) EXPECT_EQ(pcm16_from_float(c.v), c.stored) << c.v;

    // The converter of whole chunks: the 20 cases over and over, so that each
    // meets every position of a group of eight, then 5 in a short tail.
    std::vector<float> in;
    std::vector<int> stored;
    for (int k = 0; k < 8 * 20 + 5; ++k) {
        const Case& c = cases[static_cast<std::size_t>(k) % std::size(cases)];
        in.push_back(c.v);
        stored.push_back(c.stored);
    }
    // None of the cases stores 12345, so an element the converter skipped cannot pass for a
    // converted one.
    std::vector<std::int16_t> out(in.size(), 12345);
    pcm16_from_floats(in.data(), static_cast<int>(in.size()), out.data());
    for (std::size_t k = 0; k < in.size(); ++k) EXPECT_EQ(out[k], stored[k]) << "at " << k << ": " << in[k];
}

TEST(Pcm16, ChunkConverterMatchesTheSampleByItself) {
    // Floats from -1.0001 to 1.0001 about 1e-6 apart: some thirty to each
    // integer step of the product, and past both clamps.
    std::vector<float> in;
    // Near 1 a float's neighbours are about 1e-7 apart, so adding 1e-6 does move v; nextafter adds
    // one further float. The loop therefore ends, after roughly two million values.
    for (float v = -1.0001f; v <= 1.0001f; v = std::nextafter(v + 1e-6f, 2.0f)) in.push_back(v);
    std::vector<std::int16_t> out(in.size());
    pcm16_from_floats(in.data(), static_cast<int>(in.size()), out.data());
    // ASSERT ends the test at the first difference; EXPECT could print a line for each of some two
    // million samples.
    for (std::size_t k = 0; k < in.size(); ++k) ASSERT_EQ(out[k], pcm16_from_float(in[k])) << in[k];
}

TEST(SaveWav, HeaderFieldsAndSamples) {
    TempDir dir;
    // 3200 frames are 6400 samples: a full chunk of 4096 and a rest of 2304.
    const int frames = 3200;
    std::vector<float> samples(2 * frames);
    // Climbs from -1 to 1 in steps of 0.001 and starts again after 2001 samples. The odd period
    // makes each channel meet the values the other had one round earlier.
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<float>(k % 2001) / 1000.0f - 1.0f;
    const std::string path = dir.file("out.wav");
    ASSERT_TRUE(save_wav(path.c_str(), samples.data(), frames));

    const std::string b = read_file(path);
    // A frame is two channels of two bytes, so 3200 frames make 12800 bytes after the 44 of the
    // header. The ASSERT also guards the reads below, which trust the length.
    ASSERT_EQ(b.size(), 44u + 4u * frames);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own eight bytes of tag and length: 12844 - 8 = 12836, which is
    // 12800 + 36.
    EXPECT_EQ(u32(b, 4), 4u * frames + 36u);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(u32(b, 24), 44100u);
    // Bytes per second: 44100 frames of 4 bytes.
    EXPECT_EQ(u32(b, 28), 176400u);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 4u * frames);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        ASSERT_EQ(sample_at(b, k), pcm16_from_float(samples[k])) << k;
    }
    // The loop above compares with pcm16_from_float, so an error shared by both would pass it.
    // These two are fixed: sample 0 is -1 and sample 2000 is 2000 / 1000 - 1 = 1.
    EXPECT_EQ(sample_at(b, 0), -32767);
    EXPECT_EQ(sample_at(b, 2000), 32767);
}

TEST(SaveWav, ZeroFramesIsTheHeaderAlone) {
    TempDir dir;
    const std::string path = dir.file("empty.wav");
    // With no frames a null sample pointer is accepted, and the save still counts as a success.
    ASSERT_TRUE(save_wav(path.c_str(), nullptr, 0));
    const std::string b = read_file(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(u32(b, 4), 36u);
    EXPECT_EQ(u32(b, 40), 0u);
}

TEST(SaveWav, WritingAgainReplacesTheFile) {
    TempDir dir;
    const std::string path = dir.file("again.wav");
    const std::vector<float> samples(200, 0.25f);
    ASSERT_TRUE(save_wav(path.c_str(), samples.data(), 100));
    ASSERT_TRUE(save_wav(path.c_str(), samples.data(), 2));
    // Two frames make 44 + 8 = 52 bytes. Had the second save written over the first without
    // shortening it, the 444 bytes of the longer track would remain.
    EXPECT_EQ(read_file(path).size(), 52u);
}

TEST(SaveWav, OpenFailureIsReported) {
    TempDir dir;
    const std::vector<float> samples(20, 0.0f);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_wav(dir.file("missing/out.wav").c_str(), samples.data(), 10));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "fopen: No such file or directory\n");
}

namespace {

struct ChildSave {
    bool saved = false;
    std::string err;  // its standard error
};

// Runs save_wav in a child process, after prepare (which may set limits,
// change the user or the standard descriptors there), with its standard
// error captured.
ChildSave save_in_child(const std::string& path, const std::function<void()>& prepare) {
    // A directory apart from the test's own, so that stderr.txt does not turn up when the test
    // lists its names.
    TempDir scratch;
    const std::string err = scratch.file("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        // Must come before prepare: a child that has changed its user might no longer be allowed
        // to create this file. It also lets prepare put another file in place of standard error.
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(4);
        prepare();
        // 100000 frames come to 400044 bytes, far beyond the limit that limit_file_size sets.
        std::vector<float> samples(200000, 0.1f);
        const bool saved = save_wav(path.c_str(), samples.data(), 100000);
        // _exit flushes no stdio buffers, hence the explicit flush. It also runs no destructors,
        // so the child's copies of the parent's TempDir objects are not destroyed.
        std::fflush(stderr);
        _exit(saved ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildSave r;
    r.saved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Status 3 is save_wav returning false. Any other end, such as 4 or 5 from a failed setup or a
    // signal, also leaves saved false, and without this check it would look like the refusal a
    // test expects.
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << "status " << status;
    r.err = read_file(err);
    return r;
}

// A file size limit makes the write fail part way, as a full disk would.
void limit_file_size() {
    // The signal's default action kills the process. Ignored, it lets the write return with EFBIG,
    // which the code under test can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Root may write anything; these run as nobody then.
void as_ordinary_user() {
    // The group has to go first: once the user is no longer root, setgid to another group is
    // refused. For a caller that is not root nothing changes.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(5);
}

// The names in dir, sorted.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    // The iterator leaves out only "." and "..", so hidden helper files are listed too. Its order
    // is unspecified, which is why the names are sorted before they are compared.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Interleaved stereo from -1 to 0.99 in steps of 0.01, repeating every 200 samples, which is 100
// frames.
std::vector<float> ramp(int frames) {
    std::vector<float> samples(2 * static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<float>(k % 200) / 100.0f - 1.0f;
    return samples;
}

}  // namespace

TEST(SaveWav, WhatIsNoRegularFileIsRefusedBeforeAnythingIsWritten) {
    // Each of them, opened for writing, would take the track where it cannot
    // be played back from; the FIFO, without a reader, would not even open.
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<float> samples(20000, 0.1f);
    for (const std::string& path : {std::string("/dev/full"), std::string("/dev/null"), fifo}) {
        SCOPED_TRACE(path);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(save_wav(path.c_str(), samples.data(), 10000));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "fopen: not a regular file\n");
    }
    struct stat st {};
    // The FIFO must still be one: a save that renamed a finished file over the name would have
    // left a regular file here.
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"fifo"});
}

TEST(SaveWav, AFailedWriteLeavesTheOldFileAndNothingBesideIt) {
    TempDir dir;
    const std::string path = dir.file("cut.wav");
    write_file(path, "an older file");
    const ChildSave r = save_in_child(path, limit_file_size);
    EXPECT_FALSE(r.saved);
    // The text of EFBIG, showing that the save failed in writing and not in opening.
    EXPECT_EQ(r.err, "fwrite: File too large\n");
    EXPECT_EQ(read_file(path), "an older file");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"cut.wav"});
}

TEST(SaveWav, ThroughASymbolicLinkTheTargetIsReplacedAndTheLinkStays) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    const std::string target = dir.file("elsewhere/target.wav");
    const std::string link = dir.file("link.wav");
    write_file(target, "the old file");
    // A relative target counts from the directory of the link, not from the working directory, so
    // this passes only if the link is resolved that way.
    ASSERT_EQ(symlink("elsewhere/target.wav", link.c_str()), 0);

    const ChildSave failed = save_in_child(link, limit_file_size);
    EXPECT_FALSE(failed.saved);
    EXPECT_EQ(read_file(target), "the old file");

    const std::vector<float> samples = ramp(10);
    ASSERT_TRUE(save_wav(link.c_str(), samples.data(), 10));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the target, hiding a link
    // that had been replaced.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target).size(), 44u + 40u);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"elsewhere", "link.wav"}));
    for (const auto& e : std::filesystem::directory_iterator(dir.file("elsewhere"))) {
        EXPECT_EQ(e.path().filename(), "target.wav") << "left beside the target";
    }

    // A link to a name not yet taken: the file is made there.
    const std::string dangling = dir.file("dangling.wav");
    ASSERT_EQ(symlink("elsewhere/new.wav", dangling.c_str()), 0);
    ASSERT_TRUE(save_wav(dangling.c_str(), samples.data(), 10));
    EXPECT_EQ(read_file(dir.file("elsewhere/new.wav")).size(), 44u + 40u);
}

TEST(SaveWav, TheReplacedFileKeepsItsModeAndANewOneGetsTheUmasks) {
    TempDir dir;
    const std::vector<float> samples = ramp(4);
    const std::string path = dir.file("mode.wav");
    const mode_t modes[] = {0640, 0604, 0755, 0600};
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        write_file(path, "old");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(save_wav(path.c_str(), samples.data(), 4));
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read_file(path).size(), 44u + 16u);
    }
    const mode_t masks[] = {022, 077, 002};
    for (const mode_t mask : masks) {
        SCOPED_TRACE(mask);
        // The name has to be free, or the save would take over the old file's mode and the umask
        // would not show.
        ASSERT_EQ(unlink(path.c_str()), 0);
        const mode_t before = umask(mask);
        const bool saved = save_wav(path.c_str(), samples.data(), 4);
        // The umask belongs to the whole process, so it is put back before the ASSERT, which on
        // failure leaves the test at once.
        umask(before);
        ASSERT_TRUE(saved);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // For example, 0666 with mask 022 gives 0644, and with 077 gives 0600.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
}

TEST(SaveWav, OtherHardLinksKeepTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("one.wav");
    write_file(path, "shared");
    ASSERT_EQ(link(path.c_str(), dir.file("other.wav").c_str()), 0);
    const std::vector<float> samples = ramp(4);
    ASSERT_TRUE(save_wav(path.c_str(), samples.data(), 4));
    EXPECT_EQ(read_file(path).size(), 44u + 16u);
    // The new track is a different file under the old name, so the second link still leads to the
    // old contents. Writing in place would have changed both.
    EXPECT_EQ(read_file(dir.file("other.wav")), "shared");
}

TEST(SaveWav, AReaderOfTheOldFileReadsItToTheEnd) {
    // As a program playing it does: the old file lives on under its reader.
    TempDir dir;
    const std::string path = dir.file("playing.wav");
    // 200044 bytes, much more than stdio reads ahead for the first 100, so most of the old file is
    // still unread when the second save replaces it.
    const std::vector<float> first = ramp(50000);
    ASSERT_TRUE(save_wav(path.c_str(), first.data(), 50000));
    const std::string old_bytes = read_file(path);
    std::FILE* reader = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    char head[100];
    ASSERT_EQ(std::fread(head, 1, sizeof head, reader), sizeof head);
    const std::vector<float> second(20, 0.5f);
    ASSERT_TRUE(save_wav(path.c_str(), second.data(), 10));
    std::string rest;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, reader)) > 0;) rest.append(buf, n);
    std::fclose(reader);
    // Compared inside EXPECT_TRUE, so a failure does not print both 200 KB strings.
    EXPECT_TRUE(std::string(head, sizeof head) + rest == old_bytes);
    EXPECT_EQ(read_file(path).size(), 44u + 40u);
}

TEST(SaveWav, WritersAtOnceEachLeaveACompleteFile) {
    TempDir dir;
    const std::string path = dir.file("both.wav");
    const std::vector<float> samples = ramp(100000);
    constexpr int WRITERS = 4;
    std::vector<std::thread> writers;
    std::atomic<int> saved{0};
    for (int w = 0; w < WRITERS; ++w) {
        // Each writes a length of its own, so that the file tells whose it is.
        writers.emplace_back([&, w] {
            // w is copied into the lambda because the loop goes on changing its own while the
            // threads start; the rest is shared by reference and outlives them through the joins.
            for (int k = 0; k < 5; ++k) saved += save_wav(path.c_str(), samples.data(), 90000 + 1000 * w) ? 1 : 0;
        });
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(saved.load(), WRITERS * 5);
    const std::string b = read_file(path);
    ASSERT_GE(b.size(), 44u);
    // A mix of two writers would show here: the header's length of one with the bytes of another.
    EXPECT_EQ(b.size(), 44u + u32(b, 40)) << "a file whose length is not its header's";
    const int frames = static_cast<int>(u32(b, 40) / 4);
    EXPECT_TRUE(frames == 90000 || frames == 91000 || frames == 92000 || frames == 93000) << frames;
    // The odd step alternates between even and odd k, so both channels are checked without reading
    // every sample.
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(frames); k += 997) {
        ASSERT_EQ(sample_at(b, k), pcm16_from_float(samples[k])) << k;
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"both.wav"});
}

TEST(SaveWav, AFileTheUserMayNotWriteStaysAsItIs) {
    TempDir dir;
    const std::string path = dir.file("kept.wav");
    write_file(path, "read-only");
    // Renaming over a file needs write permission on its directory only, so the file's own mode
    // protects it just when the save looks at it.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    chmod(dir.path().c_str(), 0777);  // the directory is writable, the file is not
    const ChildSave r = save_in_child(path, as_ordinary_user);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.err, "fopen: Permission denied\n");
    EXPECT_EQ(read_file(path), "read-only");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"kept.wav"});
}

TEST(SaveWav, InAStickyDirectoryAnotherUsersFileIsRefusedUpFront) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a file that another user may write but not replace";
    // /tmp's rule: only a file's owner may rename over it, whoever may
    // write it.
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir.file("roots.wav");
    write_file(path, "root's");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const ChildSave r = save_in_child(path, as_ordinary_user);
    EXPECT_FALSE(r.saved);
    // EPERM and not EACCES: mode 0666 lets the other user write the file, and it is the sticky bit
    // that forbids the replacement.
    EXPECT_EQ(r.err, "fopen: Operation not permitted\n");
    EXPECT_EQ(read_file(path), "root's");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"roots.wav"});
}

TEST(SaveWav, ItsOwnStandardOutputOrErrorIsRefused) {
    // /dev/stdout of `tallowmerrin /dev/stdout > file`: the progress lines
    // would go into the track.
    TempDir dir;
    const std::string path = dir.file("out.bin");
    write_file(path, "");
    const struct {
        int fd;
        const char* err;
    } streams[] = {{STDOUT_FILENO, "fopen: the file is this program's standard output\n"},
                   {STDERR_FILENO, "fopen: the file is this program's standard error\n"}};
    for (const auto& s : streams) {
        SCOPED_TRACE(s.fd);
        // The path names a descriptor the child already holds. The lambda runs after standard
        // error went to the scratch file, so in the second round it redirects it again, and the
        // message lands in out.bin.
        const ChildSave r = save_in_child("/dev/fd/" + std::to_string(s.fd), [&] {
            const int fd = open(path.c_str(), O_WRONLY);
            dup2(fd, s.fd);
            close(fd);
        });
        EXPECT_FALSE(r.saved);
        // Standard error is the file itself in the second case.
        EXPECT_EQ(s.fd == STDERR_FILENO ? read_file(path) : r.err, s.err);
        // The next round opens the file without O_TRUNC, so it has to be empty for the message to
        // be compared whole.
        write_file(path, "");
    }
}

TEST(SaveWav, NamesUpToTheLongestTheDirectoryTakes) {
    TempDir dir;
    const std::vector<float> samples = ramp(4);
    // pathconf gives -1 for an error and also for no limit, and neither can serve as a length
    // below.
    const long name_max = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 0);
    // With the name already at the limit, a helper file named by adding to it could not be created
    // in this directory.
    const std::string longest = dir.file(std::string(static_cast<std::size_t>(name_max), 'n'));
    write_file(longest, "old");
    EXPECT_TRUE(save_wav(longest.c_str(), samples.data(), 4));
    EXPECT_EQ(read_file(longest).size(), 44u + 16u);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_wav((longest + "n").c_str(), samples.data(), 4));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "fopen: File name too long\n");
    EXPECT_EQ(names_in(dir).size(), 1u);
}

TEST(ReplacementFile, DiscardedOrAbandonedTheOldFileStays) {
    TempDir dir;
    const std::string path = dir.file("old.wav");
    write_file(path, "the old file");
    {
        // One object goes through both ways of giving up: discard, after which it can be opened
        // again, and destruction while a file is still open.
        ReplacementFile file;
        ASSERT_TRUE(file.open(path.c_str()));
        std::fputs("half of a new one", file.stream());
        file.discard();
        EXPECT_EQ(read_file(path), "the old file");
        ASSERT_TRUE(file.open(path.c_str()));
        std::fputs("another half", file.stream());
    }  // never committed
    EXPECT_EQ(read_file(path), "the old file");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"old.wav"});
}
