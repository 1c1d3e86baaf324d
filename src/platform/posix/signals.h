// The signals whose default action ends the process, for the handlers that
// must do something first (cut the outputs being written, put the
// terminal's mode back) and then end the process by that same signal.
#pragma once

// At start, before the tool sets any signal's action: notes which of them
// are ignored (as nohup leaves SIGHUP), which are never caught and so stay
// ignored, and runs `handler` on every other one from now on. One system
// call for each signal: the handler stays for the whole run, and does
// nothing but end the process while it has nothing to do.
void catch_ending_signals_from_start(void (*handler)(int));

// Runs `handler` on every ending signal not ignored at start, in place of
// the actions they have (SIGXFSZ too, which the tool ignores while it
// writes), until release_ending_signals puts those back. The handler must
// end with end_by_signal.
void catch_ending_signals(void (*handler)(int));

// Puts back the actions the signals had before catch_ending_signals.
void release_ending_signals();

// From a handler: ends the process by the signal, as its default action
// would have.
void end_by_signal(int signal_number);

// Sets the handler that cuts the guarded outputs (outputs.cpp) on the
// ending signals, once at start.
void guard_outputs_from_start();
