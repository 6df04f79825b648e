// Decodes arbitrary bytes as each compressed format: the first byte picks the
// format and the size of the pieces asked for, the rest is the file. A
// decoder must end, with its text or a problem, never give more than it is
// asked for, and give the same text whatever the pieces, and fail or not
// alike (where it finds the fault may differ by what it read ahead).
#include "fuzz_check.h"

#include "decoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr Compression Formats[] = {Compression::Gzip, Compression::Bzip2, Compression::Xz, Compression::Lzma,
                                   Compression::Zstd};
// More than this is a bomb the fuzzer need not follow.
constexpr std::size_t MostText = 1 << 22;

std::string decodeAll(Compression format, int fd, std::size_t piece, std::string& problem)
{
    ::lseek(fd, 0, SEEK_SET);
    std::unique_ptr<Decoder> decoder = Decoder::make(format, fd);
    check(decoder != nullptr);
    std::string text;
    std::string buffer(piece, '\0');
    long n = 0;
    while (text.size() < MostText && (n = decoder->read(buffer.data(), piece)) > 0) {
        check(static_cast<std::size_t>(n) <= piece);
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    problem = n < 0 ? decoder->problem() : "";
    check(n >= 0 || !problem.empty());
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Compression format = Formats[data[0] % 5];
    const std::size_t piece = 1 + (data[0] >> 3) * 97;
    const int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
    check(fd >= 0);
    if (size > 1)
        check(::write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1));
    std::string problem;
    const std::string inPieces = decodeAll(format, fd, piece, problem);
    std::string problemWhole;
    const std::string whole = decodeAll(format, fd, 1 << 16, problemWhole);
    if (inPieces.size() < MostText && whole.size() < MostText) {
        check(inPieces == whole);
        check(problem.empty() == problemWhole.empty());
    }
    ::close(fd);
    return 0;
}
