// The Windows platform layer inside the exe's own process, under Wine: the
// events that end the key wait, the catalogue's conversion from
// Windows-1251, the message limit on UTF-8 text, and messages written to a
// file in the setup's code page. Run under an English and a Russian setup.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows/windows_platform.h"

namespace {

INPUT_RECORD key(bool down, WORD virtual_key, wchar_t character, DWORD control_keys = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = control_keys;
    return record;
}

INPUT_RECORD other_event(WORD type) {
    INPUT_RECORD record{};
    record.EventType = type;
    return record;
}

struct event_case {
    const char* label;
    INPUT_RECORD record;
    bool ends;
};

void PrintTo(const event_case& c, std::ostream* out) { *out << c.label; }

struct KeyWaitEvents : testing::TestWithParam<event_case> {};

TEST_P(KeyWaitEvents, OnlyAKeyGoingDownThatIsNotAModifierAloneEndsTheWait) {
    EXPECT_EQ(ends_key_wait(GetParam().record), GetParam().ends);
}

INSTANTIATE_TEST_SUITE_P(
    Events, KeyWaitEvents,
    testing::Values(event_case{"letter", key(true, 'K', L'k'), true},
                    event_case{"enter", key(true, VK_RETURN, L'\r'), true},
                    event_case{"cyrillic_letter", key(true, VK_OEM_1, L'ж'), true},
                    event_case{"ctrl_c", key(true, 'C', 0x03, LEFT_CTRL_PRESSED), true},
                    event_case{"escape", key(true, VK_ESCAPE, 0x1B), true},
                    event_case{"arrow_without_enhanced_flag", key(true, VK_UP, 0), true},
                    event_case{"arrow_with_enhanced_flag", key(true, VK_LEFT, 0, ENHANCED_KEY), true},
                    event_case{"f1", key(true, VK_F1, 0), true},
                    event_case{"delete", key(true, VK_DELETE, 0, ENHANCED_KEY), true},
                    event_case{"letter_released", key(false, 'K', L'k'), false},
                    event_case{"arrow_released", key(false, VK_UP, 0), false},
                    event_case{"shift_alone", key(true, VK_SHIFT, 0, SHIFT_PRESSED), false},
                    event_case{"right_shift_alone", key(true, VK_RSHIFT, 0, SHIFT_PRESSED), false},
                    event_case{"ctrl_alone", key(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED), false},
                    event_case{"alt_alone", key(true, VK_MENU, 0, LEFT_ALT_PRESSED), false},
                    event_case{"windows_key_alone", key(true, VK_LWIN, 0), false},
                    event_case{"caps_lock", key(true, VK_CAPITAL, 0, CAPSLOCK_ON), false},
                    event_case{"num_lock", key(true, VK_NUMLOCK, 0, NUMLOCK_ON), false},
                    event_case{"scroll_lock", key(true, VK_SCROLL, 0), false},
                    event_case{"no_key_and_no_character", key(true, 0, 0), false},
                    event_case{"mouse", other_event(MOUSE_EVENT), false},
                    event_case{"window_size", other_event(WINDOW_BUFFER_SIZE_EVENT), false},
                    event_case{"focus", other_event(FOCUS_EVENT), false},
                    event_case{"menu", other_event(MENU_EVENT), false}),
    [](const testing::TestParamInfo<event_case>& info) { return std::string(info.param.label); });

std::string converted(const std::string& text, size_t capacity = 64) {
    char out[64];
    return std::string(out, convert_catalogue_text(text.data(), text.size(), out, capacity));
}

// The system's own Windows-1251 table, which the exe does not use, is the
// reference: every byte with a character converts to its UTF-8. 0x98 has
// none (the system passes it through as the control character U+0098).
TEST(CatalogueText, EveryWindows1251ByteBecomesItsCharacterInUtf8) {
    EXPECT_EQ(converted("\x98"), "?");
    for (int byte = 1; byte < 256; byte++) {
        if (byte == 0x98) continue;
        char text = static_cast<char>(byte);
        wchar_t wide = 0;
        ASSERT_EQ(MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &text, 1, &wide, 1), 1) << byte;
        char utf8[4];
        int size = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8, nullptr, nullptr);
        EXPECT_EQ(converted(std::string(1, text)), std::string(utf8, static_cast<size_t>(size))) << byte;
    }
}

TEST(CatalogueText, StopsBeforeACharacterThatDoesNotFit) {
    const std::string written = "\xE7\xE0\xEF\xE8\xF1\xE0\xED\xEE";  // "записано"
    EXPECT_EQ(converted(written), "записано");
    EXPECT_EQ(converted(written, 5), "за");
    EXPECT_EQ(converted("a" + written, 4), "aз");
}

struct prefix_case {
    const char* label;
    std::string text;
    size_t characters;
    size_t bytes;
};

void PrintTo(const prefix_case& c, std::ostream* out) { *out << c.label; }

struct CharacterPrefix : testing::TestWithParam<prefix_case> {};

TEST_P(CharacterPrefix, CountsCharactersNotBytesOrUtf16Units) {
    const prefix_case& c = GetParam();
    EXPECT_EQ(character_prefix(c.text.data(), c.text.size(), c.characters), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CharacterPrefix,
    testing::Values(prefix_case{"ascii", "abcdef", 4, 4}, prefix_case{"cyrillic", "жжжж", 3, 6},
                    prefix_case{"surrogate_pair_is_one_character", "😀😀😀", 2, 8},
                    prefix_case{"mixed", "a€😀ж", 3, 8}, prefix_case{"shorter_than_the_limit", "ж", 5, 2},
                    prefix_case{"invalid_byte_counts_as_one", "\xFF\xFE" "a", 2, 2},
                    prefix_case{"cut_sequence_counts_by_byte", "\xD0", 1, 1}),
    [](const testing::TestParamInfo<prefix_case>& info) { return std::string(info.param.label); });

// A file in the temporary folder, removed at the end.
struct TextToAFile : testing::Test {
    wchar_t path[MAX_PATH] = L"";
    os_file file = NO_FILE;

    void SetUp() override {
        wchar_t folder[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
        ASSERT_NE(GetTempFileNameW(folder, L"kdx", 0, path), 0u);
        file = reinterpret_cast<os_file>(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(file, NO_FILE);
        select_redirected_encoding();
    }
    void TearDown() override {
        close_file(file);
        DeleteFileW(path);
    }
    std::string written() {
        LARGE_INTEGER start{};
        SetFilePointerEx(reinterpret_cast<HANDLE>(file), start, nullptr, FILE_BEGIN);
        std::string bytes;
        char chunk[4096];
        for (int64_t got; (got = read_some(file, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(got));
        return bytes;
    }
};

// CP866 under the Russian setup; UTF-8, as given, where the OEM page (437
// under the English setup) has no Cyrillic letters. Long texts are written
// in pieces that never split a character.
TEST_F(TextToAFile, IsInTheOemPageWhenItHasCyrillicLettersElseUtf8) {
    std::string text = "\nзаписано 😀 ";
    for (int i = 0; i < 2000; i++) text += "ж€";
    write_text(file, text.data(), text.size());
    if (GetOEMCP() == 866) {
        std::string expected = "\n\xA7\xA0\xAF\xA8\xE1\xA0\xAD\xAE ? ";
        for (int i = 0; i < 2000; i++) expected += "\xA6?";
        EXPECT_TRUE(written() == expected);
    } else {
        EXPECT_EQ(GetOEMCP(), 437u) << "a setup these tests do not know";
        EXPECT_TRUE(written() == text);
    }
}

// A file of 8 bytes in the temporary folder, closed, removed at the end.
struct FileOnDisk : testing::Test {
    wchar_t path[MAX_PATH] = L"";
    char name[MAX_PATH * 3] = "";  // its name in UTF-8, as the run gets it

    void SetUp() override {
        wchar_t folder[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
        ASSERT_NE(GetTempFileNameW(folder, L"kdx", 0, path), 0u);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, "abcdefgh", 8, &written, nullptr);
        CloseHandle(file);
        ASSERT_EQ(written, 8u);
        ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, path, -1, name, sizeof name, nullptr, nullptr), 0);
    }
    void TearDown() override { DeleteFileW(path); }
};

// A recording that another program is still writing, having shared it for
// reading only, as recorders do, opens and reads all the same.
TEST_F(FileOnDisk, InputOpensWhileAnotherProgramWritesIt) {
    HANDLE recorder = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(recorder, INVALID_HANDLE_VALUE);
    os_file input = open_input(name);
    ASSERT_NE(input, NO_FILE);
    EXPECT_EQ(regular_file_length(input), 8);
    char bytes[16];
    EXPECT_EQ(read_some(input, bytes, sizeof bytes), 8);
    EXPECT_EQ(read_some(input, bytes, sizeof bytes), 0);
    close_file(input);
    CloseHandle(recorder);
}

// An output is opened whole, and is the same file as the input by that
// name; only truncate_file empties it.
TEST_F(FileOnDisk, OutputOpensWithoutTruncating) {
    os_file input = open_input(name);
    bool created = true;
    os_file output = open_output(name, &created);
    ASSERT_NE(input, NO_FILE);
    ASSERT_NE(output, NO_FILE);
    EXPECT_FALSE(created);
    file_identity a = identify_file(input), b = identify_file(output);
    EXPECT_EQ(a.kind, kind_regular);
    EXPECT_TRUE(a.kind == b.kind && a.volume == b.volume && a.index == b.index);
    EXPECT_EQ(regular_file_length(output), 8);
    EXPECT_TRUE(truncate_file(output));
    EXPECT_EQ(regular_file_length(input), 0);
    close_file(output);
    close_file(input);
}

// A file the run created is removed again once its handles are closed,
// also while a second handle to it is open; an existing one, opened
// without the right to delete it, never is.
TEST_F(FileOnDisk, OnlyACreatedOutputIsRemoved) {
    bool existed = true;
    os_file existing = open_output(name, &existed);
    ASSERT_NE(existing, NO_FILE);
    EXPECT_FALSE(existed);
    remove_created_output(existing);
    close_file(existing);
    EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(DeleteFileW(path));
    bool created = false;
    os_file fresh = open_output(name, &created);
    ASSERT_NE(fresh, NO_FILE);
    EXPECT_TRUE(created);
    bool again = true;
    os_file second = open_output(name, &again);
    EXPECT_FALSE(again);
    remove_created_output(fresh);
    close_file(second);
    close_file(fresh);
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
}

TEST(Devices, NullDeviceIsACharacterDeviceWithoutLength) {
    bool created = false;
    os_file null_device = open_output("NUL", &created);
    ASSERT_NE(null_device, NO_FILE);
    EXPECT_EQ(identify_file(null_device).kind, kind_character_device);
    EXPECT_EQ(regular_file_length(null_device), -1);
    EXPECT_TRUE(truncate_file(null_device));
    EXPECT_TRUE(write_all(null_device, "x", 1));
    close_file(null_device);
}

}  // namespace
