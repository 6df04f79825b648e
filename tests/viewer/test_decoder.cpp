// Compressed files decoded in the program, against the formats' own tools:
// byte for byte, concatenated, cut off and damaged; and loaded as a file's
// text.

#include "buffer_fixture.h"
#include "decoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Format {
    Compression format;
    const char* extension;
    const char* tool; // compresses standard input to standard output
    bool checked;     // a damaged byte is always found
};

const Format Formats[] = {
    {Compression::Gzip, ".gz", "gzip -c", true},
    {Compression::Bzip2, ".bz2", "bzip2 -c", true},
    {Compression::Xz, ".xz", "xz -c", true},
    {Compression::Lzma, ".lzma", "xz --format=lzma -c", false},
    {Compression::Zstd, ".zst", "zstd -q -c", true},
};

class Decoding : public BufferFixture {
protected:
    // text compressed by the format's tool, written as name.
    std::string compressed(const Format& f, const std::string& text, const std::string& name)
    {
        const std::string plain = write(name + ".plain", text);
        const std::string out = path(name);
        EXPECT_EQ(std::system((std::string(f.tool) + " < '" + plain + "' > '" + out + "'").c_str()), 0) << f.tool;
        return read(out);
    }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Everything the decoder gives of the file, and its problem.
    static std::string decode(Compression format, const std::string& file, std::string& problem)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        std::unique_ptr<Decoder> decoder = Decoder::make(format, fd);
        std::string out;
        char piece[7000];
        long n = 0;
        while ((n = decoder->read(piece, sizeof piece)) > 0)
            out.append(piece, static_cast<std::size_t>(n));
        problem = n < 0 ? decoder->problem() : "";
        ::close(fd);
        return out;
    }
};

std::string sampleText(int lines, const char* tag)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += std::string(tag) + " line " + std::to_string(i) + " value=" + std::to_string(i * 7919 % 10007) + "\n";
    return text;
}

TEST_F(Decoding, EachFormatGivesWhatItsToolWasGivenAndConcatenatedStreamsFollowOneAnother)
{
    const std::string first = sampleText(40000, "first");
    const std::string second = sampleText(3000, "second");
    for (const Format& f : Formats) {
        const std::string name = std::string("one") + f.extension;
        const std::string bytes = compressed(f, first, name);
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(compressionOf(path(name).c_str(), head, bytes.size()), f.format) << f.tool;
        // The name and the first bytes must agree.
        EXPECT_EQ(compressionOf(path("one.txt").c_str(), head, bytes.size()), Compression::None) << f.tool;
        std::string problem;
        EXPECT_TRUE(decode(f.format, path(name), problem) == first) << f.tool;
        EXPECT_EQ(problem, "") << f.tool;
        if (f.format == Compression::Lzma)
            continue; // one stream a file
        const std::string both = bytes + compressed(f, second, std::string("two") + f.extension);
        write(std::string("both") + f.extension, both);
        EXPECT_TRUE(decode(f.format, path(std::string("both") + f.extension), problem) == first + second) << f.tool;
        EXPECT_EQ(problem, "") << f.tool;
    }
}

TEST_F(Decoding, ACutOrDamagedFileGivesWhatCameBeforeAndSaysWhereItBroke)
{
    const std::string text = sampleText(60000, "log");
    for (const Format& f : Formats) {
        const std::string bytes = compressed(f, text, std::string("whole") + f.extension);
        const std::string cutName = std::string("cut") + f.extension;
        write(cutName, bytes.substr(0, bytes.size() / 2));
        std::string problem;
        const std::string cut = decode(f.format, path(cutName), problem);
        EXPECT_EQ(text.compare(0, cut.size(), cut), 0) << f.tool << ": what came is the text's start";
        EXPECT_EQ(problem, std::string(compressionName(f.format)) + " data cut off at byte " +
                               std::to_string(bytes.size() / 2) + " of the file")
            << f.tool;
        if (!f.checked)
            continue;
        std::string damaged = bytes;
        damaged[damaged.size() * 2 / 3] ^= 0x55;
        const std::string damagedName = std::string("damaged") + f.extension;
        write(damagedName, damaged);
        decode(f.format, path(damagedName), problem);
        EXPECT_EQ(problem.rfind(std::string(compressionName(f.format)) + " data damaged at byte ", 0), 0u)
            << f.tool << ": " << problem;
    }
}

// A header that asks for more memory than a file may have is refused
// before anything is taken.
TEST_F(Decoding, AHeaderAskingForTooMuchMemoryIsRefused)
{
    // lzma: the usual properties, a 4 GiB dictionary, the size unknown.
    std::string header = "\x5d\xff\xff\xff\xff";
    header += std::string(8, '\xff');
    header += std::string(64, '\0');
    write("huge.lzma", header);
    std::string problem;
    EXPECT_EQ(decode(Compression::Lzma, path("huge.lzma"), problem), "");
    EXPECT_NE(problem.find("it asks for more than 1 GiB of memory to decode"), std::string::npos) << problem;
}

// Loaded as a file: the text is the decoded one, shown as it comes, and a
// cut file shows its start and tells where it broke.
TEST_F(Decoding, ACompressedFileLoadsAsItsText)
{
    const std::string text = sampleText(5000, "app");
    compressed(Formats[0], text, "app.log.gz");
    FileBuffer& b = buffer("app.log.gz");
    ASSERT_EQ(std::string(b.load(loadContext()).problem), "");
    ASSERT_TRUE(b.waitForAllLines(loadContext()));
    b.catchUp();
    EXPECT_EQ(b.text.count, 5000);
    EXPECT_EQ(lineString(b, 4999), "app line 4999 value=" + std::to_string(4999 * 7919 % 10007));
    EXPECT_EQ(b.text.bytes(), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(std::string(b.text.takeNews().problem), "");

    const std::string bytes = read(path("app.log.gz"));
    write("cut.log.gz", bytes.substr(0, bytes.size() / 2));
    FileBuffer& cut = buffer("cut.log.gz");
    // Told by the load when decoding ended while it waited, else as news.
    std::string told(cut.load(loadContext()).problem);
    ASSERT_TRUE(cut.waitForAllLines(loadContext()));
    cut.catchUp();
    told += std::string(cut.text.takeNews().problem);
    EXPECT_GT(cut.text.count, 10);
    EXPECT_EQ(lineString(cut, 0), "app line 0 value=0");
    EXPECT_EQ(told, "gzip data cut off at byte " + std::to_string(bytes.size() / 2) + " of the file");
}

} // namespace
