// Compressed files decoded in the program, a piece at a time, each format by
// its own library; in the background onto a socket that the loader reads
// as it reads a pipe.
//
// The four libraries are loaded the first time a file of their format is
// decoded, not linked: a start that decodes nothing (nearly every start)
// would otherwise map and relocate four libraries it never calls. Their
// headers give the types and the functions' signatures.

#include "decoder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// A library opened by its run-time name, and its functions found in it;
// problem() says, for a format's file, what kept it from being used.
class SharedLibrary {
public:
    SharedLibrary(const char* format, const char* soname)
        : m_format(format), m_soname(soname), m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle)
            m_problem = std::string(format) + " data cannot be decoded: " + soname + " cannot be loaded";
    }

    // The function of that name, or null (and a problem that names it).
    template <typename Function>
    void find(Function& function, const char* name)
    {
        function = nullptr;
        if (!m_handle)
            return;
        if (void* const address = ::dlsym(m_handle, name))
            function = reinterpret_cast<Function>(address);
        else if (m_problem.empty())
            m_problem = std::string(m_format) + " data cannot be decoded: " + m_soname + " has no " + name;
    }

    std::string problem() const { return m_problem; }

private:
    const char* m_format;
    const char* m_soname;
    // Never closed: a library loaded stays for the next file of its format.
    void* m_handle;
    std::string m_problem;
};

// The functions of each format's library, loaded once by the first decoder
// that needs them (a static's initialisation is thread-safe). A library
// that cannot be loaded leaves its problem, told by every decoder of its
// format.
struct ZlibFunctions {
    decltype(&::inflateInit2_) inflateInit2_;
    decltype(&::inflate) inflate;
    decltype(&::inflateReset) inflateReset;
    decltype(&::inflateEnd) inflateEnd;
    std::string problem;
};

const ZlibFunctions& zlib()
{
    static const ZlibFunctions functions = [] {
        ZlibFunctions f;
        SharedLibrary library("gzip", "libz.so.1");
        library.find(f.inflateInit2_, "inflateInit2_");
        library.find(f.inflate, "inflate");
        library.find(f.inflateReset, "inflateReset");
        library.find(f.inflateEnd, "inflateEnd");
        f.problem = library.problem();
        return f;
    }();
    return functions;
}

struct Bzip2Functions {
    decltype(&::BZ2_bzDecompressInit) init;
    decltype(&::BZ2_bzDecompress) decompress;
    decltype(&::BZ2_bzDecompressEnd) end;
    std::string problem;
};

const Bzip2Functions& bzip2()
{
    static const Bzip2Functions functions = [] {
        Bzip2Functions f;
        SharedLibrary library("bzip2", "libbz2.so.1.0");
        library.find(f.init, "BZ2_bzDecompressInit");
        library.find(f.decompress, "BZ2_bzDecompress");
        library.find(f.end, "BZ2_bzDecompressEnd");
        f.problem = library.problem();
        return f;
    }();
    return functions;
}

struct LzmaFunctions {
    decltype(&::lzma_alone_decoder) aloneDecoder;
    decltype(&::lzma_stream_decoder) streamDecoder;
    decltype(&::lzma_code) code;
    decltype(&::lzma_end) end;
    std::string problem;
};

// xz and lzma files alike; the problem names the format of the file.
const LzmaFunctions& lzma(Compression format)
{
    static const auto load = [](const char* name) {
        LzmaFunctions f;
        SharedLibrary library(name, "liblzma.so.5");
        library.find(f.aloneDecoder, "lzma_alone_decoder");
        library.find(f.streamDecoder, "lzma_stream_decoder");
        library.find(f.code, "lzma_code");
        library.find(f.end, "lzma_end");
        f.problem = library.problem();
        return f;
    };
    if (format == Compression::Lzma) {
        static const LzmaFunctions functions = load("lzma");
        return functions;
    }
    static const LzmaFunctions functions = load("xz");
    return functions;
}

struct ZstdFunctions {
    decltype(&::ZSTD_createDStream) createDStream;
    decltype(&::ZSTD_freeDStream) freeDStream;
    decltype(&::ZSTD_decompressStream) decompressStream;
    decltype(&::ZSTD_isError) isError;
    decltype(&::ZSTD_getErrorName) getErrorName;
    std::string problem;
};

const ZstdFunctions& zstd()
{
    static const ZstdFunctions functions = [] {
        ZstdFunctions f;
        SharedLibrary library("zstd", "libzstd.so.1");
        library.find(f.createDStream, "ZSTD_createDStream");
        library.find(f.freeDStream, "ZSTD_freeDStream");
        library.find(f.decompressStream, "ZSTD_decompressStream");
        library.find(f.isError, "ZSTD_isError");
        library.find(f.getErrorName, "ZSTD_getErrorName");
        f.problem = library.problem();
        return f;
    }();
    return functions;
}

bool endsWith(std::string_view name, std::string_view end)
{
    if (name.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        const char c = name[name.size() - end.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != end[i])
            return false;
    }
    return true;
}

bool endsWithAny(std::string_view name, std::initializer_list<std::string_view> ends)
{
    for (const std::string_view end : ends)
        if (endsWith(name, end))
            return true;
    return false;
}

bool startsWith(const unsigned char* head, std::size_t n, std::initializer_list<unsigned char> magic)
{
    if (n < magic.size())
        return false;
    return std::memcmp(head, magic.begin(), magic.size()) == 0;
}

class GzipDecoder : public Decoder {
public:
    explicit GzipDecoder(int fd) : Decoder(Compression::Gzip, fd), m_z(zlib())
    {
        if (!loaded(m_z.problem))
            return;
        // 16 + the largest window: the gzip wrapper, read and checked.
        m_ready = m_z.inflateInit2_(&m_stream, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof m_stream)) == Z_OK;
    }
    ~GzipDecoder() override
    {
        if (m_z.problem.empty())
            m_z.inflateEnd(&m_stream);
    }

    long decode(char* out, std::size_t n) override
    {
        const auto want = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
        m_stream.next_out = reinterpret_cast<Bytef*>(out);
        m_stream.avail_out = want;
        while (m_stream.avail_out == want && !m_trailing) {
            if (m_stream.avail_in == 0) {
                if (!fill()) {
                    if (!m_problem.empty())
                        return -1;
                    // At the file's end a member must be whole.
                    if (!m_between) {
                        cutOff();
                        return -1;
                    }
                    break;
                }
                m_stream.next_in = m_input;
                m_stream.avail_in = static_cast<uInt>(m_inputLength);
            }
            // What follows the last member and is none (zeros, say) is
            // ignored, as gzip -dc ignores it.
            if (m_between && m_stream.next_in[0] != 0x1f) {
                if (m_fileBytes == m_inputLength && m_stream.avail_in == m_inputLength) {
                    // Not even the first member is one.
                    fail("not gzip data", 0);
                    return -1;
                }
                m_trailing = true;
                break;
            }
            const int status = m_z.inflate(&m_stream, Z_NO_FLUSH);
            m_between = false;
            if (status == Z_STREAM_END) {
                // Another member may follow.
                m_between = true;
                m_z.inflateReset(&m_stream);
            } else if (status != Z_OK && !(status == Z_BUF_ERROR && m_stream.avail_in == 0)) {
                fail(m_stream.msg ? m_stream.msg : "it does not decode", consumedTo(m_stream.avail_in));
                return failed(want - m_stream.avail_out);
            }
        }
        return static_cast<long>(want - m_stream.avail_out);
    }

private:
    const ZlibFunctions& m_z;
    z_stream m_stream{};
    bool m_between = true;
    bool m_trailing = false;
};

class Bzip2Decoder : public Decoder {
public:
    explicit Bzip2Decoder(int fd) : Decoder(Compression::Bzip2, fd), m_bz(bzip2())
    {
        if (loaded(m_bz.problem))
            m_ready = m_bz.init(&m_stream, 0, 0) == BZ_OK;
    }
    ~Bzip2Decoder() override
    {
        if (m_bz.problem.empty())
            m_bz.end(&m_stream);
    }

    long decode(char* out, std::size_t n) override
    {
        const auto want = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
        m_stream.next_out = out;
        m_stream.avail_out = want;
        while (m_stream.avail_out == want && !m_trailing) {
            if (m_stream.avail_in == 0) {
                if (!fill()) {
                    if (!m_problem.empty())
                        return -1;
                    if (!m_between) {
                        cutOff();
                        return -1;
                    }
                    return 0;
                }
                m_stream.next_in = reinterpret_cast<char*>(m_input);
                m_stream.avail_in = static_cast<unsigned>(m_inputLength);
            }
            const int status = m_bz.decompress(&m_stream);
            if (status == BZ_STREAM_END) {
                // Streams one after another, as bzip2 -dc reads them.
                char* nextIn = m_stream.next_in;
                const unsigned availIn = m_stream.avail_in;
                char* nextOut = m_stream.next_out;
                const unsigned availOut = m_stream.avail_out;
                m_bz.end(&m_stream);
                m_stream = bz_stream{};
                m_ready = m_bz.init(&m_stream, 0, 0) == BZ_OK;
                m_stream.next_in = nextIn;
                m_stream.avail_in = availIn;
                m_stream.next_out = nextOut;
                m_stream.avail_out = availOut;
                m_between = true;
                if (!m_ready) {
                    fail("out of memory", 0);
                    return -1;
                }
                continue;
            }
            // What follows the last stream and is none is ignored, as
            // bzip2 -dc ignores it.
            if (status == BZ_DATA_ERROR_MAGIC && m_between) {
                m_trailing = true;
                break;
            }
            if (status != BZ_OK) {
                fail(status == BZ_DATA_ERROR_MAGIC ? "not bzip2 data" : "its check failed",
                     consumedTo(m_stream.avail_in));
                return failed(want - m_stream.avail_out);
            }
            m_between = false;
        }
        return static_cast<long>(want - m_stream.avail_out);
    }

private:
    const Bzip2Functions& m_bz;
    bz_stream m_stream{};
    bool m_between = true;
    bool m_trailing = false;
};

class XzDecoder : public Decoder {
public:
    // A file's header names the memory its decoding takes: the most the
    // program gives it (xz -9 asks for 65 MiB), so that a crafted header
    // cannot take the machine's.
    static constexpr std::uint64_t MostMemory = std::uint64_t(1) << 30;

    XzDecoder(Compression format, int fd) : Decoder(format, fd), m_xz(lzma(format))
    {
        if (!loaded(m_xz.problem))
            return;
        m_ready = (format == Compression::Lzma ? m_xz.aloneDecoder(&m_stream, MostMemory)
                                                : m_xz.streamDecoder(&m_stream, MostMemory, LZMA_CONCATENATED)) ==
                  LZMA_OK;
    }
    ~XzDecoder() override
    {
        if (m_xz.problem.empty())
            m_xz.end(&m_stream);
    }

    long decode(char* out, std::size_t n) override
    {
        m_stream.next_out = reinterpret_cast<std::uint8_t*>(out);
        m_stream.avail_out = n;
        while (m_stream.avail_out == n && !m_ended) {
            lzma_action action = LZMA_RUN;
            if (m_stream.avail_in == 0) {
                if (fill()) {
                    m_stream.next_in = m_input;
                    m_stream.avail_in = m_inputLength;
                } else if (!m_problem.empty()) {
                    return -1;
                } else {
                    action = LZMA_FINISH;
                }
            }
            const lzma_ret status = m_xz.code(&m_stream, action);
            if (status == LZMA_STREAM_END) {
                m_ended = true;
                break;
            }
            if (status == LZMA_BUF_ERROR && action == LZMA_FINISH) {
                cutOff();
                return -1;
            }
            if (status != LZMA_OK) {
                fail(status == LZMA_FORMAT_ERROR     ? "not xz data"
                     : status == LZMA_MEM_ERROR      ? "out of memory"
                     : status == LZMA_MEMLIMIT_ERROR ? "it asks for more than 1 GiB of memory to decode"
                                                     : "its check failed",
                     consumedTo(m_stream.avail_in));
                return failed(n - m_stream.avail_out);
            }
        }
        return static_cast<long>(n - m_stream.avail_out);
    }

private:
    const LzmaFunctions& m_xz;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_ended = false;
};

class ZstdDecoder : public Decoder {
public:
    explicit ZstdDecoder(int fd) : Decoder(Compression::Zstd, fd), m_zstd(zstd())
    {
        if (loaded(m_zstd.problem))
            m_stream = m_zstd.createDStream();
        m_ready = m_stream != nullptr;
    }
    ~ZstdDecoder() override
    {
        if (m_stream)
            m_zstd.freeDStream(m_stream);
    }

    long decode(char* out, std::size_t n) override
    {
        ZSTD_outBuffer output{out, n, 0};
        while (output.pos == 0) {
            if (m_in.pos == m_in.size) {
                if (!fill()) {
                    if (!m_problem.empty())
                        return -1;
                    // A frame begun and not ended is cut off.
                    if (m_frameLeft != 0) {
                        cutOff();
                        return -1;
                    }
                    return 0;
                }
                m_in = ZSTD_inBuffer{m_input, m_inputLength, 0};
            }
            const std::size_t left = m_zstd.decompressStream(m_stream, &output, &m_in);
            if (m_zstd.isError(left)) {
                fail(m_zstd.getErrorName(left), consumedTo(m_in.size - m_in.pos));
                return failed(output.pos);
            }
            m_frameLeft = left;
        }
        return static_cast<long>(output.pos);
    }

private:
    const ZstdFunctions& m_zstd;
    ZSTD_DStream* m_stream = nullptr;
    ZSTD_inBuffer m_in{nullptr, 0, 0};
    std::size_t m_frameLeft = 0;
};

} // namespace

Compression compressionOf(const char* name, const unsigned char* head, std::size_t n)
{
    const std::string_view file(name ? name : "");
    if (endsWithAny(file, {".gz", ".tgz", ".z"}) && startsWith(head, n, {0x1f, 0x8b}))
        return Compression::Gzip;
    if (endsWithAny(file, {".bz2", ".tbz2", ".tbz"}) && startsWith(head, n, {'B', 'Z', 'h'}))
        return Compression::Bzip2;
    if (endsWithAny(file, {".xz", ".txz"}) && startsWith(head, n, {0xfd, '7', 'z', 'X', 'Z', 0x00}))
        return Compression::Xz;
    // An lzma file has no magic of its own: its first byte packs the
    // coder's three settings, which no file of another kind is asked for.
    if (endsWith(file, ".lzma") && n >= 13 && head[0] < 9 * 5 * 5)
        return Compression::Lzma;
    if (endsWithAny(file, {".zst", ".tzst"}) && startsWith(head, n, {0x28, 0xb5, 0x2f, 0xfd}))
        return Compression::Zstd;
    return Compression::None;
}

const char* compressionName(Compression format)
{
    switch (format) {
    case Compression::Gzip: return "gzip";
    case Compression::Bzip2: return "bzip2";
    case Compression::Xz: return "xz";
    case Compression::Lzma: return "lzma";
    case Compression::Zstd: return "zstd";
    case Compression::None: break;
    }
    return "";
}

std::unique_ptr<Decoder> Decoder::make(Compression format, int fd)
{
    switch (format) {
    case Compression::Gzip: return std::make_unique<GzipDecoder>(fd);
    case Compression::Bzip2: return std::make_unique<Bzip2Decoder>(fd);
    case Compression::Xz:
    case Compression::Lzma: return std::make_unique<XzDecoder>(format, fd);
    case Compression::Zstd: return std::make_unique<ZstdDecoder>(fd);
    case Compression::None: break;
    }
    return nullptr;
}

long Decoder::read(char* out, std::size_t n)
{
    if (!m_problem.empty())
        return -1;
    if (!m_ready) {
        fail("out of memory", 0);
        return -1;
    }
    return decode(out, n);
}

bool Decoder::fill()
{
    for (;;) {
        const ssize_t got = ::read(m_fd, m_input, InputBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_problem = std::string("Reading stopped: ") + std::strerror(errno);
            return false;
        }
        m_inputLength = static_cast<std::size_t>(got);
        m_fileBytes += static_cast<std::uint64_t>(got);
        return got > 0;
    }
}

bool Decoder::loaded(const std::string& problem)
{
    if (!problem.empty())
        m_problem = problem;
    return problem.empty();
}

void Decoder::fail(const char* why, std::uint64_t at)
{
    m_problem = std::string(compressionName(m_format)) + " data damaged at byte " + std::to_string(at) +
                " of the file: " + why;
}

void Decoder::cutOff()
{
    m_problem = std::string(compressionName(m_format)) + " data cut off at byte " + std::to_string(m_fileBytes) +
                " of the file";
}

int BackgroundDecoding::start(Compression format, int file, std::shared_ptr<BackgroundDecoding>& decoding)
{
    // A socket rather than a pipe: writing to it once the reader has gone
    // fails with EPIPE (MSG_NOSIGNAL) and raises no signal.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        const int error = errno;
        ::close(file);
        errno = error;
        return -1;
    }
    ::shutdown(ends[0], SHUT_WR);
    ::shutdown(ends[1], SHUT_RD);
    // Room for a few pieces on the way: fewer turns between the two threads
    // (the system may give less).
    const int room = 4 << 20;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    decoding = std::make_shared<BackgroundDecoding>();
    std::thread([format, file, out = ends[1], decoding] {
        std::unique_ptr<Decoder> decoder = Decoder::make(format, file);
        std::vector<char> piece(1 << 20);
        std::string problem;
        for (;;) {
            const long n = decoder->read(piece.data(), piece.size());
            if (n < 0)
                problem = decoder->problem();
            if (n <= 0)
                break;
            bool gone = false;
            for (long sent = 0; sent < n && !gone;) {
                const ssize_t put = ::send(out, piece.data() + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                if (put < 0 && errno == EINTR)
                    continue;
                gone = put <= 0;
                sent += put > 0 ? put : 0;
            }
            // The reader stopped (released, stopped, at its limit): so does this.
            if (gone)
                break;
        }
        decoding->end(problem);
        ::close(file);
        ::close(out);
    }).detach();
    return ends[0];
}

void BackgroundDecoding::end(const std::string& problem)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_problem = problem;
}

CString BackgroundDecoding::problem() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problem.c_str();
}
