#include "QVXml/XmlLineCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using QVXml::LibXml::CLineCounter;

namespace
{

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The line after counting text in the pieces that end at the given offsets (the last piece runs
// to the end), with the vectorised path, which may look at the bytes around each piece.
std::uint32_t CountInPieces(const std::string& text, const std::vector<std::size_t>& ends)
{
    CLineCounter counter;
    std::size_t from = 0;
    for (const std::size_t end : ends)
    {
        counter.Count(Bytes(text), from, end);
        from = end;
    }
    counter.Count(Bytes(text), from, text.size());
    return counter.Line();
}

std::uint32_t CountPlain(const std::string& text)
{
    CLineCounter counter;
    counter.CountPlain(Bytes(text));
    return counter.Line();
}

} // namespace

TEST(XmlLineCounterTests, EachBreakCountsOnceWhereverThePiecesEnd)
{
    const struct
    {
        const char* name;
        std::string text;
        std::uint32_t line;
    } cases[] = {
        {"nothing", "", 1},
        {"LF", "a\nb", 2},
        {"CR LF", "a\r\nb", 2},
        {"lone CR", "a\rb", 2},
        {"CR at the end", "a\r", 2},
        {"CR CR LF", "\r\r\n", 3},
        {"LF CR", "\n\r", 3},
        {"LF LF", "\n\n", 3},
        {"CR LF CR LF", "\r\n\r\n", 3},
        {"CR then LF after text", "\rx\n", 3},
        {"CR LF across a block", std::string(15, 'x') + "\r\n" + std::string(20, 'y') + "\n", 3},
        {"runs of LFs in blocks", std::string(40, '\n'), 41},
        {"runs of CR LF in blocks",
         []
         {
             std::string s;
             for (int i = 0; i < 20; ++i)
             {
                 s += "\r\n";
             }
             return s;
         }(),
         21},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, CountPlain(c.text));
        EXPECT_EQ(c.line, CountInPieces(c.text, {}));
        // Every split into two pieces: a CR ending the first and an LF starting the second among them.
        for (std::size_t split = 0; split <= c.text.size(); ++split)
        {
            EXPECT_EQ(c.line, CountInPieces(c.text, {split})) << "split at " << split;
        }
    }
}

// The vectorised path against the plain one on random text rich in CR and LF, counted in random
// pieces; the bytes after the range (the rest of the buffer) must never be counted.
TEST(XmlLineCounterTests, VectorisedAndPlainPathsAgreeOnRandomInput)
{
    std::mt19937 random(20240601);
    const char alphabet[] = {'\r', '\n', 'a', ' ', '\r', '\n'};
    for (int round = 0; round < 2000; ++round)
    {
        std::string text(random() % 200, ' ');
        for (char& c : text)
        {
            c = alphabet[random() % sizeof alphabet];
        }
        std::vector<std::size_t> ends;
        for (std::size_t at = 0; text.size() > 0;)
        {
            at += random() % 40;
            if (at >= text.size())
            {
                break;
            }
            ends.push_back(at);
        }
        // Only a prefix is counted; what follows it lies in the same buffer.
        const std::size_t counted = text.size() - std::min<std::size_t>(text.size(), random() % 20);
        std::erase_if(ends, [&](std::size_t end) { return end > counted; });
        CLineCounter vectorised;
        std::size_t from = 0;
        for (const std::size_t end : ends)
        {
            vectorised.Count(Bytes(text), from, end);
            from = end;
        }
        vectorised.Count(Bytes(text), from, counted);
        ASSERT_EQ(CountPlain(text.substr(0, counted)), vectorised.Line()) << "round " << round;
    }
}

TEST(XmlLineCounterTests, RestartForgetsACarriageReturnBefore)
{
    CLineCounter counter;
    counter.CountPlain(Bytes("\r"));
    EXPECT_EQ(2u, counter.Line());
    counter.Restart(10);
    counter.CountPlain(Bytes("\n"));
    EXPECT_EQ(11u, counter.Line());
}
