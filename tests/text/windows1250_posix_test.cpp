// The Windows-1250 table against the C library's own converter.

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "text/encoding.h"

namespace vycisti {
namespace {

// The C library's own Windows-1250 converter, or nothing for an undefined byte.
std::optional<std::string> iconvWindows1250(unsigned char byte) {
    iconv_t cd = ::iconv_open("UTF-8", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    const std::size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (done == static_cast<std::size_t>(-1))
        return std::nullopt;
    return std::string(out, sizeof out - outLeft);
}

TEST(Windows1250, AgreesWithTheSystemConverter) {
    const iconv_t probe = ::iconv_open("UTF-8", "CP1250");
    if (probe == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "the C library has no CP1250 converter";
    ::iconv_close(probe);
    int compared = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const std::optional<std::string> expected = iconvWindows1250(static_cast<unsigned char>(byte));
        if (!expected)
            continue; // one of the five unassigned bytes
        EXPECT_EQ(decodeWindows1250(std::string(1, static_cast<char>(byte))), *expected) << "byte " << byte;
        ++compared;
    }
    EXPECT_EQ(compared, 251);
}

} // namespace
} // namespace vycisti
