// The tool's message catalogue and the one routine that shows a message.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// Texts are stored as Windows-1251 bytes and converted when shown.
#define TEXT_NOT_OPENED "\n\xED\xE5 \xEE\xF2\xEA\xF0\xFB\xF2 %s\n"             // "не открыт"
#define TEXT_OFS_TO_RANGE "ofs_to 0-128"
#define TEXT_OFS_AFTER_RANGE "ofs_after 0-128"
#define TEXT_LONG_OFS_TO_RANGE "ofs_to 0-16384"  // with --long-window
#define TEXT_LONG_OFS_AFTER_RANGE "ofs_after 0-16384"
#define TEXT_USAGE "\nkordanix.exe FILE_IN FILE_OUT <FILE_OBN> <OFS_TO OFS_AFTER>\n"
#define TEXT_VERSION "kordanix " KORDANIX_VERSION "\n"
#define TEXT_NO_MEMORY "\n\xED\xE5\xF2 \xEF\xE0\xEC\xFF\xF2\xE8 %s\n"          // "нет памяти"
#define TEXT_WRITTEN "\n\xE7\xE0\xEF\xE8\xF1\xE0\xED\xEE %d\n"                 // "записано"
#define TEXT_NOT_WRITTEN "\n\xED\xE5 \xE7\xE0\xEF\xE8\xF1\xE0\xED %s\n"        // "не записан"
#define TEXT_NOT_READ "\n\xED\xE5 \xEF\xF0\xEE\xF7\xE8\xF2\xE0\xED %s\n"       // "не прочитан"

// The options and the merge of summaries.
#define TEXT_OPTIONS                                                                          \
    "options, before the arguments (-- ends them):\n"                                         \
    "  --summary FILE  statistics mode, merge: a JSON summary of the sums, counts and means\n" \
    "  --plot FILE     statistics mode, merge: an SVG plot of the mean window\n"               \
    "  --table FILE    statistics mode, merge: the summary as a CSV table, a row per position and channel\n" \
    "  --rate HZ       with --summary, --plot or --table: the sampling rate, for times in seconds\n" \
    "  --clear-flags   statistics mode: channel 1 summed without its keep and event bits\n" \
    "  --contiguous    statistics mode: windows over a dropout in the recording skipped\n" \
    "  --reject LEVEL[,LEVEL2]  statistics mode: windows whose peak-to-peak range exceeds LEVEL skipped\n" \
    "  --baseline      statistics mode: means, sd and se of windows less their pre-event mean\n" \
    "kordanix.exe --merge [--summary FILE] [--plot FILE] [--table FILE] [--files0-from LIST] [SUMMARY...]\n" \
    "  adds the summaries of many runs into one stat.txt and stat.pcm;\n"                    \
    "  --files0-from LIST reads more summary names from LIST, NUL-separated (- for standard input)\n"
// The options of the study's results, shown after TEXT_OPTIONS (each
// message is kept to MESSAGE_LIMIT characters).
#define TEXT_STUDY_OPTIONS                                                                             \
    "  --long-window   statistics mode: OFS_TO and OFS_AFTER up to 16384 frames each\n" \
    "  --across        each summary one unit (a subject): beside the pooled results, the grand\n" \
    "                  average of the units' means, its sd, se, t and two-sided p (t test against 0)\n" \
    "kordanix.exe --difference [--summary FILE] [--plot FILE] [--table FILE] MINUEND SUBTRAHEND\n" \
    "  the difference of two summaries' means and its standard error, one unit of a paired\n" \
    "  contrast for --merge --across; writes only the files asked for (one at least)\n"
#define TEXT_UNKNOWN_OPTION "\n\xED\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xEA\xEB\xFE\xF7 %s\n"  // "неизвестный ключ"
#define TEXT_REPEATED_OPTION "\n\xEF\xEE\xE2\xF2\xEE\xF0\xED\xFB\xE9 \xEA\xEB\xFE\xF7 %s\n"  // "повторный ключ"
#define TEXT_NO_OPTION_VALUE "\n\xED\xE5\xF2 \xE7\xED\xE0\xF7\xE5\xED\xE8\xFF %s\n"           // "нет значения"
#define TEXT_OPTION_NOT_FOR_MODE \
    "\n\xEA\xEB\xFE\xF7 \xED\xE5 \xE4\xEB\xFF \xFD\xF2\xEE\xE3\xEE \xF0\xE5\xE6\xE8\xEC\xE0 %s\n"  // "ключ не для этого режима"
#define TEXT_BAD_RATE "\n\xED\xE5\xE2\xE5\xF0\xED\xE0\xFF \xF7\xE0\xF1\xF2\xEE\xF2\xE0 %s\n"  // "неверная частота"
#define TEXT_BAD_LEVEL "\n\xED\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xEF\xEE\xF0\xEE\xE3 %s\n"  // "неверный порог"
#define TEXT_NO_FRAMES_BEFORE \
    "\n\xED\xE5\xF2 \xEA\xE0\xE4\xF0\xEE\xE2 \xE4\xEE \xF1\xEE\xE1\xFB\xF2\xE8\xFF %s\n"  // "нет кадров до события"
#define TEXT_OTHER_SETTINGS "\n\xE4\xF0\xF3\xE3\xE8\xE5 \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8 %s\n"  // "другие настройки"
#define TEXT_NOT_SUMMARY "\n\xED\xE5 \xF1\xE2\xEE\xE4\xEA\xE0 %s\n"                             // "не сводка"
#define TEXT_OTHER_WINDOW "\n\xE4\xF0\xF3\xE3\xEE\xE5 \xEE\xEA\xED\xEE %s\n"                      // "другое окно"
#define TEXT_OTHER_RATE "\n\xE4\xF0\xF3\xE3\xE0\xFF \xF7\xE0\xF1\xF2\xEE\xF2\xE0 %s\n"        // "другая частота"
#define TEXT_OVERFLOW "\n\xEF\xE5\xF0\xE5\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5 %s\n"               // "переполнение"
#define TEXT_SUMMARY_TWICE "\n\xF1\xE2\xEE\xE4\xEA\xE0 \xE4\xE2\xE0\xE6\xE4\xFB %s\n"  // "сводка дважды"
#define TEXT_NO_SUMMARIES "\n\xED\xE5\xF2 \xF1\xE2\xEE\xE4\xEE\xEA\n"                          // "нет сводок"
#define TEXT_NO_EVENTS "\n\xED\xE5\xF2 \xF1\xEE\xE1\xFB\xF2\xE8\xE9 %s\n"                  // "нет событий"
#define TEXT_DIFFERENCE_SUMMARY \
    "\n\xF1\xE2\xEE\xE4\xEA\xE0 \xF0\xE0\xE7\xED\xEE\xF1\xF2\xE8 %s\n"  // "сводка разности"
#define TEXT_TWO_SUMMARIES "\n\xED\xF3\xE6\xED\xFB \xE4\xE2\xE5 \xF1\xE2\xEE\xE4\xEA\xE8\n"  // "нужны две сводки"
#define TEXT_NO_RESULTS \
    "\n\xED\xE5\xF2 \xE2\xFB\xF5\xEE\xE4\xED\xFB\xF5 \xF4\xE0\xE9\xEB\xEE\xE2\n"  // "нет выходных файлов"

constexpr size_t MESSAGE_LIMIT = 1024;  // characters kept of a composed message

// Composes a catalogue text: its first %s or %d is replaced by `argument`
// byte for byte (it is already in the terminal's encoding), the rest is
// converted from Windows-1251. Keeps at most MESSAGE_LIMIT characters and
// never cuts a character in half. Writes into `out` (room for
// MESSAGE_BYTES) and returns the number of bytes.
constexpr size_t MESSAGE_BYTES = MESSAGE_LIMIT * 16 + 1;
size_t compose_message(const char* text, const char* argument, char* out);

// Where messages go: standard output, unless that is one of the run's
// files; then standard error, unless that is one too; then nowhere
// (NO_FILE), and the exit status alone tells.
extern os_file message_stream;

// Composes the text and writes it to the message stream unbuffered.
void show_message(const char* text, const char* argument = nullptr);
