#pragma once

// Prints a duration in years, months, days, hours, minutes and seconds, on a
// calendar of 30-day months and 360-day years; beyond a year the FRIM!
// banner and the bell come first.
void report_duration(float seconds);
