#include "calibration.h"

#include "bench/measure.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/table_copy.h"
#include "platform/table_file.h"
#include "platform/title.h"

#include <cstdio>

namespace {

const char *const group_names[8] = {"terzina", "quartina", "cinquina",  "sestina",
                                    "settina", "ottina",   "nonina(?)", "decina"};

const char TABLE_NAME[] = "frim.cpu";
constexpr int TABLE_LINES = 16;
// Room for a line of any value a double can hold.
constexpr int LINE_ROOM = 320;
// What a table of today's values takes, checked before measuring.
constexpr size_t EXPECTED_SIZE = TABLE_LINES * 16;
// A table another program holds (FRIM, started meanwhile) is tried again
// every second, five minutes long.
constexpr int HELD_RETRIES = 300;

// The table is kept until all sixteen cases are measured, and only then
// written to frim.cpu.
char table[TABLE_LINES * LINE_ROOM];

// Which case of the sixteen is measured, and the minutes that it and the
// cases after it take at least: the last one, half a minute, less than one.
void show_progress(int case_number) {
    int seconds_left = (TABLE_LINES - case_number + 1) * MIN_SECONDS;
    int minutes = (seconds_left + 59) / 60;
    char left[32];
    if (seconds_left < 60)
        snprintf(left, sizeof left, "manca meno di un minuto");
    else if (minutes == 1)
        snprintf(left, sizeof left, "manca circa 1 minuto");
    else
        snprintf(left, sizeof left, "mancano circa %d minuti", minutes);
    char title[64];
    snprintf(title, sizeof title, "KRUV: taratura %d di %d, %s", case_number, TABLE_LINES, left);
    show_title(title);
}

// The table left as it was, or a new one that failed and could not be
// removed, said as well as the reason.
int fail_table(const TableFile &file, int error) {
    if (file.left_empty) {
        printf("E' rimasto un file %s vuoto: cancellalo prima di riprovare.\n", file.name);
        flush_console();
    }
    print_system_error(file.name, error);
    return 1;
}

// A table another program holds is never waited for in silence: what
// happens once it is let go is said, and the tries go on once a second,
// five minutes long.
void say_held(const char *name, const char *once_let_go) {
    print_path(name);
    printf(" e' aperto in un altro programma: chiudi quel programma e %s.\n"
           "Riprovo ogni secondo per 5 minuti (Ctrl-C per rinunciare) ...\n",
           once_let_go);
    flush_console();
}

// Set once an ending signal held meanwhile has given up a wait (Ctrl-C,
// while FRIM's own copy is written).
bool given_up;

bool try_again(int error, int *tries) {
    if (!table_file_held(error) || *tries == HELD_RETRIES)
        return false;
    if (take_held_signal()) {
        given_up = true;
        return false;
    }
    ++*tries;
    wait_a_second();
    return true;
}

void say_given_up(const char *name) {
    printf("Tabella non scritta: %s e' ancora aperto in un altro programma.\n"
           "Rimane la tabella di prima. Chiudi quel programma (FRIM, per esempio) e riprova.\n",
           name);
    flush_console();
}

// At the start: whether the end can write the table at name.
int open_table(const char *name, TableFile *file) {
    int error = open_table_file(name, EXPECTED_SIZE, file);
    if (table_file_held(error))
        say_held(name, "la taratura comincera'");
    for (int tries = 0; try_again(error, &tries);)
        error = open_table_file(name, EXPECTED_SIZE, file);
    if (table_file_held(error))
        say_given_up(name);
    return error;
}

// At the end: the table written, and said so where a wait came first.
int write_table(TableFile *file, size_t used, const char *once_let_go) {
    int error = write_table_file(file, table, used);
    bool was_held = table_file_held(error);
    if (was_held) {
        printf("\n");
        say_held(file->name, once_let_go);
    }
    for (int tries = 0; try_again(error, &tries);)
        error = write_table_file(file, table, used);
    if (error == 0 && was_held) {
        printf("La tabella e' stata scritta in ");
        print_path(file->name);
        printf(".\n");
        flush_console();
    }
    return error;
}

// FRIM's own copy, written after frim.cpu: Ctrl-C meanwhile gives up the
// copy alone, and whatever ended it, the player is told that frim.cpu has
// the new table and FRIM's copy the old one.
int write_copy(TableFile *copy, size_t used) {
    HeldSignals previous;
    hold_signals(&previous);
    int error =
        write_table(copy, used, "anche li' verra' scritta la tabella, che frim.cpu ha gia'");
    bool interrupted = given_up || take_held_signal();
    release_signals(&previous);
    if (error == 0) {
        printf("La tabella e' stata scritta anche nella copia che legge FRIM: ");
        print_path(copy->name);
        printf("\n");
        flush_console();
        return 0;
    }
    printf("%s la tabella e' stata scritta in %s, ma non nella copia che legge FRIM:\n",
           interrupted ? "Interrotto:" : "Attenzione:", TABLE_NAME);
    print_path(copy->name);
    printf("\n");
    if (table_file_held(error) && !interrupted)
        printf("e' ancora aperta in un altro programma (FRIM, per esempio).\n");
    printf("FRIM legge ancora la tabella di prima.\n");
    flush_console();
    if (!interrupted)
        print_system_error(copy->name, error);
    return COPY_NOT_WRITTEN;
}

} // namespace

int write_calibration_table() {
    // kruv FRIM > frim.cpu: the console's text would be written into the
    // table, and after it.
    if (console_is_file(TABLE_NAME))
        discard_console();

    // FRIM given Windows's own copy of its table reads that copy: it gets
    // the table too, checked and written as the table is.
    static char copy_name[TABLE_COPY_ROOM];
    TableFile file, copy = {};
    bool has_copy = old_programs_copy(TABLE_NAME, copy_name, sizeof copy_name);
    if (has_copy) {
        printf("FRIM non legge il %s di questa cartella, ma la copia che Windows tiene\n"
               "per lui: ",
               TABLE_NAME);
        print_path(copy_name);
        printf("\nKRUV scrive la tabella anche li', e FRIM leggera' quella nuova.\n");
        flush_console();
    }
    if (int error = open_table(TABLE_NAME, &file); error != 0)
        return fail_table(file, error);
    if (int error = has_copy ? open_table(copy_name, &copy) : 0; error != 0)
        return fail_table(copy, error);

    size_t used = 0;
    int case_number = 0;
    for (int32_t k = 3; k <= 10; ++k) {
        for (int32_t t = 2; t <= 3; ++t) {
            printf("Sto testando %s in %s ...", t == 2 ? "l'ambo" : "il terno", group_names[k - 3]);
            flush_console();
            show_progress(++case_number);
            double throughput = measure_throughput(k, t);
            printf("%6.0f\n", throughput);
            // FRIM reads DOS line ends whatever system wrote the table.
            used += static_cast<size_t>(
                snprintf(table + used, sizeof table - used, "%6.0f\r\n", throughput));
        }
    }

    // Out before the table, should frim.cpu lead where standard output goes.
    flush_console();
    restore_title();
    if (int error = write_table(&file, used, "la tabella verra' scritta"); error != 0) {
        if (table_file_held(error))
            say_given_up(file.name);
        return fail_table(file, error);
    }
    return has_copy ? write_copy(&copy, used) : 0;
}
