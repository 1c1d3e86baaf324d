/*
 * Tests render the console message catalogue for a chosen terminal encoding. compose fills a fixed
 * buffer through compose_message, and each fixture test selects an encoding with
 * use_output_encoding; TearDown then puts UTF-8 back. Further tests check that long messages are
 * cut to 1024 whole characters, that character_prefix counts characters in the active encoding,
 * and that cp1251_to_utf8 agrees with iconv on every byte and stops before a character that does
 * not fit.
 */
#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

#include "console/messages.h"
#include "platform/cp1251.h"
#include "platform/posix/encoding.h"

namespace {

std::string compose(const char* text, const char* argument) {
    // One buffer serves every call, so the result is copied into a std::string before the next
    // call overwrites it.
    static char out[MESSAGE_BYTES];
    size_t length = compose_message(text, argument, out);
    // The returned length leaves out the terminator, and the buffer must still have room for it.
    EXPECT_EQ(out[length], '\0');
    return std::string(out, length);
}

// Each test names the terminal encoding it shows messages in.
struct ConsoleText : testing::Test {
    // Restoring UTF-8 after each test keeps the encoding one test picks from reaching the next.
    void TearDown() override { use_output_encoding("UTF-8"); }
};

}  // namespace

TEST_F(ConsoleText, CatalogueReadsAsRussianInUtf8) {
    use_output_encoding("UTF-8");
    struct Case {
        const char* text;
        const char* argument;
        std::string shown;
    } cases[] = {
        {TEXT_NOT_OPENED, "in.raw", "\nне открыт in.raw\n"},
        {TEXT_NO_MEMORY, "out.raw", "\nнет памяти out.raw\n"},
        {TEXT_WRITTEN, "0", "\nзаписано 0\n"},
        {TEXT_NOT_WRITTEN, "/dev/full", "\nне записан /dev/full\n"},
        {TEXT_NOT_READ, "in.raw", "\nне прочитан in.raw\n"},
        {TEXT_OFS_TO_RANGE, nullptr, "ofs_to 0-128"},
        {TEXT_OFS_AFTER_RANGE, nullptr, "ofs_after 0-128"},
        {TEXT_USAGE, nullptr, "\nkordanix.exe FILE_IN FILE_OUT <FILE_OBN> <OFS_TO OFS_AFTER>\n"},
    };
    // Texts without an argument are passed nullptr and come out as the text alone, with no added
    // newlines.
    for (const Case& c : cases) EXPECT_EQ(compose(c.text, c.argument), c.shown);
}

TEST_F(ConsoleText, SingleByteCyrillicTerminals) {
    use_output_encoding("KOI8-R");
    EXPECT_EQ(compose(TEXT_WRITTEN, "7"), "\n\xDA\xC1\xD0\xC9\xD3\xC1\xCE\xCF 7\n");
    use_output_encoding("CP866");
    EXPECT_EQ(compose(TEXT_NOT_OPENED, "a"), "\n\xAD\xA5 \xAE\xE2\xAA\xE0\xEB\xE2 a\n");
}

TEST_F(ConsoleText, TerminalWithoutCyrillicShowsQuestionMarks) {
    use_output_encoding("ISO-8859-1");
    // Each Cyrillic character the encoding cannot show becomes one "?": eight characters give
    // eight marks, and the argument stays as it is.
    EXPECT_EQ(compose(TEXT_WRITTEN, "3"), "\n???????? 3\n");
}

TEST_F(ConsoleText, ArgumentIsShownLiterallyAndUnconverted) {
    use_output_encoding("KOI8-R");
    // A path is already in the terminal's encoding: its bytes pass as they are.
    EXPECT_EQ(compose(TEXT_NOT_OPENED, "%d%s%n\xC1"), "\n\xCE\xC5 \xCF\xD4\xCB\xD2\xD9\xD4 %d%s%n\xC1\n");
}

TEST_F(ConsoleText, LongMessageKeepsItsFirst1024Characters) {
    use_output_encoding("UTF-8");
    std::string path(2000, 'p');
    // The 2000-character path runs past the limit. The kept 1024 characters are the 11 of the text
    // plus 1013 of the path, with no closing newline.
    std::string shown = compose(TEXT_NOT_OPENED, path.c_str());
    // "\nне открыт " is 11 characters, 19 bytes in UTF-8.
    EXPECT_EQ(shown, "\nне открыт " + std::string(1024 - 11, 'p'));
}

TEST_F(ConsoleText, TruncationNeverSplitsACharacter) {
    use_output_encoding("UTF-8");
    std::string path;
    for (int i = 0; i < 1500; i++) path += "ж";  // 2 bytes each
    std::string shown = compose(TEXT_NOT_OPENED, path.c_str());
    std::string expected = "\nне открыт ";
    for (int i = 0; i < 1024 - 11; i++) expected += "ж";
    EXPECT_EQ(shown, expected);

    std::string four_byte;
    for (int i = 0; i < 1100; i++) four_byte += "\xF0\x9F\x98\x80";
    // The prefix is 19 bytes, and each of the 1013 kept four-byte characters adds 4: 19 + 4052 =
    // 4071 bytes.
    EXPECT_EQ(compose(TEXT_NOT_OPENED, four_byte.c_str()).size(), 19 + (1024 - 11) * 4u);
}

TEST(CharacterPrefix, CountsUtf8CharactersAndInvalidBytes) {
    use_output_encoding("UTF-8");
    struct Case {
        std::string text;
        size_t max_chars;
        size_t bytes;
    } cases[] = {
        {"abc", 2, 2},
        {"жжж", 2, 4},
        {"a\xF0\x9F\x98\x80" "b", 2, 5},
        {"\xFF\xFE" "a", 2, 2},        // invalid bytes count one each
        {"\xD0" "a", 1, 1},            // a lead byte without its continuation
        {"\xE2\x82", 5, 2},            // a cut-off character at the end
        {"ab", 10, 2},
    };
    // The result is the byte length of the first max_chars characters, or of the whole text when
    // it is shorter.
    for (const Case& c : cases)
        EXPECT_EQ(character_prefix(c.text.data(), c.text.size(), c.max_chars), c.bytes) << c.text;
    use_output_encoding("KOI8-R");
    // In KOI8-R each byte is one character, so two characters take 2 bytes.
    EXPECT_EQ(character_prefix("\xC1\xC2\xC3", 3, 2), 2u);
    use_output_encoding("UTF-8");
}

// The system's converter is the reference for the tool's own Windows-1251
// table, which messages under UTF-8 and the C locale go through: every byte
// with a character converts to the same UTF-8, and 0x98, which has none,
// to "?".
TEST(Cp1251Table, AgreesWithTheSystemsConverterOnEveryByte) {
    iconv_t reference = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(reference, reinterpret_cast<iconv_t>(-1));
    // Byte 0 is skipped, and each other byte is converted alone.
    for (int byte = 1; byte < 256; byte++) {
        char text = static_cast<char>(byte);
        char* in = &text;
        size_t in_left = 1;
        char expected[8];
        char* out = expected;
        size_t out_left = sizeof expected;
        // iconv returns (size_t)-1 for a byte with no mapping, and such a byte is expected as "?".
        bool known = iconv(reference, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1);
        char got[8];
        size_t length = cp1251_to_utf8(&text, 1, got, sizeof got);
        // The expected text runs from the buffer's start to where iconv left out.
        EXPECT_EQ(std::string(got, length), known ? std::string(expected, out) : "?") << byte;
    }
    iconv_close(reference);
}

TEST(Cp1251Table, StopsBeforeACharacterThatDoesNotFit) {
    const char* written = "\xE7\xE0\xEF\xE8\xF1\xE0\xED\xEE";  // "записано"
    char out[32];
    EXPECT_EQ(std::string(out, cp1251_to_utf8(written, 8, out, sizeof out)), "записано");
    // With 5 bytes of room, two 2-byte letters fit in 4. A third would need 6 bytes, so the output
    // stops at two.
    EXPECT_EQ(std::string(out, cp1251_to_utf8(written, 8, out, 5)), "за");
}
