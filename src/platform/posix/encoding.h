// The terminal encoding of messages, chosen from the locale.
#pragma once

// Reads LC_CTYPE from the environment and picks the terminal encoding.
// A locale that cannot show Cyrillic by name (C, POSIX) gets UTF-8.
void select_output_encoding();

// Sets the terminal encoding by name ("UTF-8", "KOI8-R", "CP866", ...).
void use_output_encoding(const char* name);
