// frim.cpu held as another program holds it (FRIM, say), and the program's
// words about a held table, for the tests on every system.
#pragma once

#include <cstdint>
#include <string>

// Found held, at the start or at the end: the program says so and tries
// again every second (at the end after a blank line).
extern const char HELD_TABLE_AT_START[], HELD_TABLE_AT_END[];
// Still held after five minutes: the old table stays.
extern const char HELD_TABLE_GIVEN_UP[];
// Let go at the end: the table is written.
extern const char HELD_TABLE_WRITTEN[];

// On Windows the table open without letting others write it, elsewhere under
// a lock of its own open file (which a child program sees as another
// program's lock). Let go at the latest when the holder ends.
class HeldTable {
  public:
    ~HeldTable();
    void hold(const std::string &path);
    void let_go();
    bool held() const {
        return handle_ != -1;
    }

  private:
    intptr_t handle_ = -1;
};
