// Opening the controlling terminal for the key wait, once at start.
#pragma once

// Without a controlling terminal, wait_key returns at once.
void open_console_input();
