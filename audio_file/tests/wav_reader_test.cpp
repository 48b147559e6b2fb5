/*
 * Checks find_pcm_stream on WAV files that are mostly built in memory. Small helpers assemble a
 * file as a string from the inside out: fmt_body fills a chunk, chunk frames it, riff wraps the
 * lot. parse then serves that string through a ReadAt callback and returns the verdict, the stream
 * found and the reason together. The tests cover a file from save_wav, hand-made layouts, refusals
 * with their exact wording, and a directory of stored inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wav_reader.h"
#include "wav_writer.h"
#include "test_process.h"

namespace {

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// The size field counts the body without its padding byte: "odd" is stored as size 3 but takes 8 +
// 3 + 1 = 12 bytes in the file.
std::string chunk(const std::string& id, const std::string& body) {
    std::string c = id + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2 == 1) c.push_back('\0');
    return c;
}

std::string fmt_body(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits) {
    // Bytes in one frame, from which the byte rate follows: 2 channels of 16 bits give 4, and
    // 176400 bytes a second at 44100.
    const unsigned align = channels * bits / 8;
    return le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string riff(const std::string& chunks) {
    // The extra 4 is for "WAVE", which the RIFF size includes, while the 8 bytes of "RIFF" and the
    // size itself stay out of it.
    return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

struct Result {
    bool ok;
    PcmStream stream;
    std::string reason;
};

Result parse(const std::string& file) {
    Result r{};
    const ReadAt read_at = [&file](std::uint64_t offset, void* buf, std::size_t n) -> long {
        // Reading at or past the end yields 0 bytes, as at the end of a real file; it also keeps
        // the subtraction below from wrapping.
        if (offset >= file.size()) return 0;
        const std::size_t count = std::min<std::size_t>(n, file.size() - static_cast<std::size_t>(offset));
        std::memcpy(buf, file.data() + offset, count);
        return static_cast<long>(count);
    };
    r.ok = find_pcm_stream(read_at, file.size(), &r.stream, &r.reason);
    return r;
}

}  // namespace

TEST(FindPcmStream, OurOwnFile) {
    TempDir dir;
    const std::vector<float> samples(2000, 0.5f);
    ASSERT_TRUE(save_wav(dir.file("a.wav").c_str(), samples.data(), 1000));
    const Result r = parse(read_file(dir.file("a.wav")));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.stream.channels, 2);
    EXPECT_EQ(r.stream.frame_rate, 44100u);
    EXPECT_EQ(r.stream.data_offset, 44u);
    EXPECT_EQ(r.stream.data_bytes, 4000u);
}

TEST(FindPcmStream, WalksPastOtherChunksWithPadding) {
    const std::string data(400, '\x01');
    const Result r = parse(riff(chunk("fmt ", fmt_body(1, 1, 22050, 16)) + chunk("LIST", "odd") + chunk("data", data)));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.stream.channels, 1);
    EXPECT_EQ(r.stream.frame_rate, 22050u);
    // RIFF header, fmt chunk (8 + 16), LIST chunk with its padding, then the data chunk's own
    // header: 56. A reader that ignored the padding would look for "data" one byte early.
    EXPECT_EQ(r.stream.data_offset, 12u + 24u + 12u + 8u);
    EXPECT_EQ(r.stream.data_bytes, 400u);
}

TEST(FindPcmStream, DataClaimingMoreThanTheFileHoldsIsCutToWholeFrames) {
    // The data chunk is appended outside riff(), so the RIFF size does not cover it either. Of the
    // 1003 bytes present, 250 frames of 4 bytes are whole and the last 3 are dropped.
    std::string file = riff(chunk("fmt ", fmt_body(1, 2, 44100, 16))) + "data" + le32(1000000) + std::string(1003, 'x');
    const Result r = parse(file);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.stream.data_bytes, 1000u);
}

TEST(FindPcmStream, RefusesWhatItCannotPlay) {
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const std::string data = chunk("data", std::string(16, '\0'));
    // Reasons are compared word for word, and some rows also fix the order of the checks: the
    // float file has 32-bit samples, yet must be refused for its format and not for its width.
    const Case cases[] = {
        {"empty", "", "not a WAV file"},
        {"not RIFF", "RIFX" + le32(4) + "WAVE", "not a WAV file"},
        {"not WAVE", "RIFF" + le32(4) + "AVI ", "not a WAV file"},
        {"8-bit", riff(chunk("fmt ", fmt_body(1, 2, 44100, 8)) + data), "8-bit samples; only 16-bit PCM can be played"},
        {"24-bit", riff(chunk("fmt ", fmt_body(1, 2, 44100, 24)) + data), "24-bit samples; only 16-bit PCM can be played"},
        {"float", riff(chunk("fmt ", fmt_body(3, 2, 44100, 32)) + data), "not integer PCM (format 3)"},
        {"no channels", riff(chunk("fmt ", fmt_body(1, 0, 44100, 16)) + data), "unsupported channel layout"},
        {"rate 0", riff(chunk("fmt ", fmt_body(1, 2, 0, 16)) + data), "unsupported sample rate"},
        {"short fmt", riff(chunk("fmt ", "abcd") + data), "truncated format chunk"},
        {"data first", riff(data + chunk("fmt ", fmt_body(1, 2, 44100, 16))), "no format chunk before the data"},
        {"no data", riff(chunk("fmt ", fmt_body(1, 2, 44100, 16))), "no data chunk"},
        {"header only", riff(""), "no format chunk"},
    };
    for (const Case& c : cases) {
        const Result r = parse(c.file);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
    }
}

TEST(FindPcmStream, FuzzCorpusStaysWithinTheFile) {
    // The fuzzer's seeds and every input it ever crashed on: each is refused
    // with a reason or yields whole frames inside the file.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
        const std::string file = read_file(entry.path().string());
        const Result r = parse(file);
        ++files;
        if (r.ok) {
            EXPECT_LE(r.stream.data_offset + r.stream.data_bytes, file.size()) << entry.path();
            EXPECT_EQ(r.stream.data_bytes % (2u * static_cast<unsigned>(r.stream.channels)), 0u) << entry.path();
        } else {
            EXPECT_FALSE(r.reason.empty()) << entry.path();
        }
    }
    // An empty corpus directory would otherwise pass without checking anything.
    EXPECT_GT(files, 0);
}
