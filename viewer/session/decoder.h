#pragma once

#include <pellix/cstring.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Compressed files decoded in the program, by the formats' own libraries:
// gzip (zlib), bzip2 (libbz2), xz and lzma (liblzma), zstd (libzstd), each
// loaded the first time a file of its format is decoded. A library that
// cannot be loaded is the decoder's problem ("zstd data cannot be decoded:
// libzstd.so.1 cannot be loaded").
enum class Compression { None, Gzip, Bzip2, Xz, Lzma, Zstd };

// The format that a file's first bytes (n of them) and its name say it is
// in: both must agree, so that neither a file that only happens to begin
// like one nor a misnamed one is decoded. None otherwise.
Compression compressionOf(const char* name, const unsigned char* head, std::size_t n);
// "gzip", "bzip2", "xz", "lzma", "zstd".
const char* compressionName(Compression format);

// One compressed file decoded a piece at a time, from its descriptor.
// Concatenated streams (gzip members, bzip2 streams, xz streams, zstd
// frames) follow one another as the format's own tool reads them.
class Decoder {
public:
    virtual ~Decoder() = default;
    // The decoder of a format, reading fd (not owned).
    static std::unique_ptr<Decoder> make(Compression format, int fd);

    // Up to n decoded bytes into out: how many, 0 at the end of the data,
    // -1 when it cannot go on (problem() says why and where). What decoded
    // before a fault is given before the fault is told.
    long read(char* out, std::size_t n);
    // Why decoding stopped early: "gzip data damaged at byte N of the
    // file: ...", "gzip data cut off at byte N of the file", a read error;
    // empty when it did not.
    const std::string& problem() const { return m_problem; }

protected:
    Decoder(Compression format, int fd) : m_format(format), m_fd(fd) {}
    // read() once the decoder was made and has told no fault yet.
    virtual long decode(char* out, std::size_t n) = 0;
    // More of the file into the input buffer; false at its end (or on a
    // read error, which is the problem then).
    bool fill();
    // Whether the format's library loaded: else its problem is the
    // decoder's, told by the first read.
    bool loaded(const std::string& problem);
    void fail(const char* why, std::uint64_t at);
    // What a read that failed gives: the text it decoded before the fault,
    // when there is any (the next read tells the fault), else -1.
    static long failed(std::size_t decoded) { return decoded > 0 ? static_cast<long>(decoded) : -1; }
    void cutOff();

    static constexpr std::size_t InputBytes = 256 << 10;
    Compression m_format;
    int m_fd;
    // Whether the library's decoder could be made.
    bool m_ready = false;
    unsigned char m_input[InputBytes];
    std::size_t m_inputLength = 0;
    // The file's bytes read so far, and where decoding is among them.
    std::uint64_t m_fileBytes = 0;
    std::string m_problem;

    std::uint64_t consumedTo(std::size_t inputLeft) const { return m_fileBytes - inputLeft; }
};

// A compressed file decoded in the background onto a descriptor that the
// loader reads as it reads a pipe; a damaged or cut stream ends it early
// and leaves its problem to tell once what came before it is shown.
class BackgroundDecoding {
public:
    // Starts decoding file (a descriptor this takes over) onto a stream;
    // the descriptor to read it from (the caller owns it), or -1 with
    // errno set.
    static int start(Compression format, int file, std::shared_ptr<BackgroundDecoding>& decoding);
    // Why decoding ended early, once it has ended; empty otherwise.
    CString problem() const;

private:
    void end(const std::string& problem);

    mutable std::mutex m_mutex;
    std::string m_problem;
};
