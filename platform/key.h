#pragma once

// Waits for one key at the terminal, without echo and without Enter, and
// leaves standard input as it was. Returns at once when there is no terminal.
void wait_key();
