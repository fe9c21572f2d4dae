#pragma once

// How many times the key wait has looked at the scripted terminal.
extern int terminal_looks;
