#pragma once

#include <pellix/cstring.h>
#include <pellix/export.h>

// One entry of a program's table of command-line options; a record with a null
// name ends the table. The field order is part of the interface; the texts are
// const so that tables can be written with string literals.
struct option {
    // 0: no argument; 1: an argument after ":" or as "+" or "-"; 2: also the next word.
    int argKind;
    int value;
    const char* name;
    const char* synopsis;
    const char* help;
};

// The argument of the option last returned by getopt; "" when it had none.
PELLIX_API extern CString _getoptArg;
// Nonzero: getopt reports an error on standard error with the option list and
// ends the program with exit code 3. Zero: getopt returns -1 silently.
PELLIX_API extern int _getoptError;

// Reads the next switch from argv, which ends with a null pointer, starting at
// argv[index]. Returns the option's value, or -1 when no switch follows (argv[index]
// is then the first word that is not one) or on a silent error. Several switches
// may share one word ("/h/v"), and names may be abbreviated to any unambiguous prefix.
PELLIX_API int getopt(int& index, char** argv, option* table);
// 1 when c starts a switch: a character of $SWITCHCHAR, or of "/-" when it is not
// set. NUL counts as a switch character too.
PELLIX_API int isSwitch(char c);
// Lists the table on standard error, under "options are:".
PELLIX_API void printOptions(option* table);
