// The signals whose default action ends the process, for the handlers that
// must do something first (cut the outputs being written, put the
// terminal's mode back) and then end the process by that same signal.
#pragma once

// Notes which of them are ignored when the tool starts (as nohup leaves
// SIGHUP): those are never caught, so they stay ignored.
void note_signals_at_start();

// Runs `handler` on every ending signal not ignored at start, and with
// `skip_ignored_now` not ignored by the tool itself either (SIGXFSZ while
// the run writes). One set of handlers at a time: the previous one is
// released first. The handler must end with end_by_signal.
void catch_ending_signals(void (*handler)(int), bool skip_ignored_now);

// Puts back the actions the signals had before catch_ending_signals.
void release_ending_signals();

// From a handler: ends the process by the signal, as its default action
// would have.
void end_by_signal(int signal_number);
