/*
 * Stands in for another program that has the table open, through a handle on Windows and a file
 * descriptor elsewhere, both kept in one integer where -1 means nothing held. Taking hold first
 * releases what was held before, and the destructor releases too, so one object holds at most one
 * file. A failed attempt leaves the object empty and fails the running test without stopping it.
 */
#include "held_table.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

const char HELD_TABLE_AT_START[] =
    "frim.cpu e' aperto in un altro programma: chiudi quel programma e la taratura "
    "comincera'.\nRiprovo ogni secondo per 5 minuti (Ctrl-C per rinunciare) ...\n";
const char HELD_TABLE_AT_END[] =
    "\nfrim.cpu e' aperto in un altro programma: chiudi quel programma e la tabella verra' "
    "scritta.\nRiprovo ogni secondo per 5 minuti (Ctrl-C per rinunciare) ...\n";
const char HELD_TABLE_GIVEN_UP[] =
    "Tabella non scritta: frim.cpu e' ancora aperto in un altro programma.\nRimane la tabella di "
    "prima. Chiudi quel programma (FRIM, per esempio) e riprova.\n";
const char HELD_TABLE_WRITTEN[] = "La tabella e' stata scritta in frim.cpu.\n";

HeldTable::~HeldTable() {
    let_go();
}

void HeldTable::hold(const std::string &path) {
    let_go();
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        handle_ = reinterpret_cast<intptr_t>(file);
#else
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Zero l_start and l_len cover the whole file however long it grows, and F_OFD_SETLK needs
    // l_pid to be zero.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0)
        handle_ = fd;
    else if (fd >= 0)
        close(fd);
#endif
    EXPECT_TRUE(held()) << path << " could not be held";
}

void HeldTable::let_go() {
    if (handle_ == -1)
        return;
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    close(static_cast<int>(handle_));
#endif
    handle_ = -1;
}
