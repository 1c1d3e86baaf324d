/*
 * Builds the runs of the Windows tests: each setup becomes an LC_ALL locale from which Wine takes
 * its code pages, and expected UTF-8 messages are recoded to CP866 for the Russian setup. The exe
 * and the Linux build run through run_tool with that environment. The example recording is made
 * once and shared. A global environment checks before any test that the exe, the launcher and both
 * locales exist.
 */
#include "windows/windows_support.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include <gtest/gtest.h>

std::string locale_of(windows_setup setup) {
    return setup == russian_setup ? "LC_ALL=ru_RU.UTF-8" : "LC_ALL=en_US.UTF-8";
}

// Decodes one UTF-8 character at `at`; advances `at`.
static unsigned next_code_point(const std::string& text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned lead = byte(at);
    // The lead byte sets the count of continuation bytes and the mask on its own bits: for "ж", D0
    // B6, 0xD0 gives one extra byte and mask 0x1F, so 0x10 << 6 | 0x36 = 0x436.
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    unsigned code = extra == 0 ? lead : lead & (0x3F >> extra);
    // A sequence cut at the end of the text decodes from the bytes it has, while `at` still moves
    // past the end, which ends the caller's loop.
    for (int i = 1; i <= extra && at + i < text.size(); i++) code = code << 6 | (byte(at + i) & 0x3F);
    at += static_cast<size_t>(extra) + 1;
    return code;
}

// CP866: А-П at 0x80, Р-Я at 0x90, а-п at 0xA0, р-я at 0xE0, Ё 0xF0, ё 0xF1.
static char cp866_of(unsigned code) {
    if (code < 0x80) return static_cast<char>(code);
    if (code >= 0x410 && code <= 0x42F) return static_cast<char>(0x80 + code - 0x410);
    if (code >= 0x430 && code <= 0x43F) return static_cast<char>(0xA0 + code - 0x430);
    // Only the ranges listed above map; U+0436 lands at 0xA0 + 6 = 0xA6, as the file test expects.
    if (code >= 0x440 && code <= 0x44F) return static_cast<char>(0xE0 + code - 0x440);
    if (code == 0x401) return static_cast<char>(0xF0);
    if (code == 0x451) return static_cast<char>(0xF1);
    return '?';
}

std::string redirected(windows_setup setup, const std::string& utf8) {
    // OEM 437 has no Cyrillic letters, so the exe keeps UTF-8 here.
    if (setup == english_setup) return utf8;
    std::string bytes;
    for (size_t at = 0; at < utf8.size();) bytes.push_back(cp866_of(next_code_point(utf8, at)));
    return bytes;
}

tool_run run_exe(const std::string& directory, const std::vector<std::string>& arguments, windows_setup setup) {
    return run_tool(directory, arguments, "/dev/null", {locale_of(setup)});
}

tool_run run_linux(const std::string& directory, const std::vector<std::string>& arguments) {
    return run_tool(directory, arguments, "/dev/null", {"KORDANIX_TEST_BINARY", "KORDANIX_LAUNCHER", "LC_ALL=C.UTF-8"});
}

const std::string& example_recording() {
    // The lambda runs once per process; the temporary folder goes when it returns, while the bytes
    // read from it stay.
    static const std::string bytes = [] {
        temp_dir dir;
        std::string command = std::string(MAKE_EXAMPLE_BINARY) + " '" + dir.file("example.raw") + "'";
        EXPECT_EQ(system(command.c_str()), 0) << command;
        return read_file(dir.file("example.raw"));
    }();
    return bytes;
}

namespace {

// Every test here is about the exe: without the launcher and the exe named,
// the suite would test the Linux build twice and prove nothing.
struct exe_under_wine : testing::Environment {
    void SetUp() override {
        const char* binary = getenv("KORDANIX_TEST_BINARY");
        const char* launcher = getenv("KORDANIX_LAUNCHER");
        ASSERT_TRUE(binary != nullptr && std::string(binary).ends_with(".exe"))
            << "KORDANIX_TEST_BINARY must name kordanix.exe (make test-windows sets it)";
        ASSERT_TRUE(launcher != nullptr && *launcher != '\0') << "KORDANIX_LAUNCHER must name wine";
        ASSERT_TRUE(file_exists(binary)) << binary;
        // Both locales must exist before any run can take the code pages of its setup.
        for (const char* name : {"en_US.UTF-8", "ru_RU.UTF-8"}) {
            locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
            ASSERT_NE(locale, locale_t{}) << name << " is not installed: Wine would run in ASCII";
            freelocale(locale);
        }
    }
};

// Registered during static initialization, so gtest runs the checks before any test.
const testing::Environment* const registered = testing::AddGlobalTestEnvironment(new exe_under_wine);

}  // namespace
