/*
 * Both readers take stdin one character at a time and share its position, so the character
 * read_number pushes back is the next one read_choice sees.
 */
#include "answer.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

} // namespace

int read_number(int32_t *value) {
    int c;
    do
        c = getchar();
    while (is_blank(c));
    if (c == EOF)
        return EOF;

    bool negative = c == '-';
    if (c == '-' || c == '+')
        c = getchar();
    if (!is_digit(c)) {
        while (c != '\n' && c != EOF)
            c = getchar();
        return 0;
    }

    // Growth stops at 2147483649 or more, so int64_t cannot overflow while further digits are
    // still consumed: 99999999999 stays at 9999999999 and becomes INT32_MAX.
    constexpr int64_t beyond = int64_t{INT32_MAX} + 2;
    int64_t magnitude = 0;
    for (; is_digit(c); c = getchar())
        if (magnitude < beyond)
            magnitude = magnitude * 10 + (c - '0');
    if (c != EOF)
        ungetc(c, stdin);

    int64_t number = negative ? -magnitude : magnitude;
    if (number > INT32_MAX)
        number = INT32_MAX;
    if (number < INT32_MIN)
        number = INT32_MIN;
    *value = static_cast<int32_t>(number);
    return 1;
}

int read_choice(const char *letters) {
    for (;;) {
        int c = getchar();
        if (c == EOF)
            return EOF;
        // strchr also finds the terminating NUL, so a zero byte must be ruled out first.
        if (c != '\0' && strchr(letters, c) != nullptr)
            return c;
    }
}
