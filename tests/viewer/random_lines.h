#pragma once

// Random text for the tests of readers that take text as it comes: short
// lines, and the pieces a writer may give them in.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

// Random short lines of lower-case letters, of at least size bytes, each
// ended by one of ends; a CR so chosen is followed by an LF half the time.
inline std::string randomLines(std::mt19937& random, std::size_t size, std::string_view ends)
{
    std::string bytes;
    while (bytes.size() < size) {
        if (random() % 8 < 6) {
            bytes += static_cast<char>('a' + random() % 26);
            continue;
        }
        bytes += ends[random() % ends.size()];
        if (bytes.back() == '\r' && random() % 2)
            bytes += '\n';
    }
    return bytes;
}

// Gives bytes to put in pieces of 1 to 40 bytes, cut anywhere (between a CR
// and its LF too), now and then waiting up to mostWait between them: a
// reader that looks every so often should see some pieces alone.
inline void inRandomPieces(std::mt19937& random, const std::string& bytes, std::chrono::microseconds mostWait,
                           const std::function<void(const std::string&)>& put)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(1 + random() % 40, bytes.size() - at);
        put(bytes.substr(at, piece));
        at += piece;
        if (random() % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % mostWait.count()));
    }
}
