// kordanix.exe under Wine, beside the Linux build: how its runs are made
// and the one expectation that differs per platform, the encoding of
// messages written to a file or pipe.
#pragma once

#include <string>
#include <vector>

#include "e2e_support.h"

// The Windows setups the exe is run under: Wine takes the code pages from
// the locale. English: ANSI 1252, OEM 437, which has no Cyrillic letters.
// Russian: ANSI 1251, OEM 866.
enum windows_setup { english_setup, russian_setup };

// The LC_ALL setting that makes the setup.
std::string locale_of(windows_setup setup);

// A message as the exe writes it to a file or pipe: in the OEM code page
// where that page has Cyrillic letters (CP866 under the Russian setup), as
// UTF-8 like the Linux build otherwise. A character the page lacks is "?".
std::string redirected(windows_setup setup, const std::string& utf8);

// Runs the exe like run_tool, with no console (so a key wait returns at
// once), under the given setup.
tool_run run_exe(const std::string& directory, const std::vector<std::string>& arguments,
                 windows_setup setup = english_setup);

// Runs the Linux build beside the tests the same way, in a UTF-8 locale.
tool_run run_linux(const std::string& directory, const std::vector<std::string>& arguments);

// The bundled example recording, as make_example writes it.
const std::string& example_recording();
