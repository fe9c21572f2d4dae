#pragma once

#include <string>

// Makes `input` all that is left of standard input.
void script_stdin(const std::string &input);
