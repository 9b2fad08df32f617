// The commands of the main screen, in one table: the function key that runs each, and its
// entry in the legend (key name, position, text). The legend is drawn from it, the command
// loop binds its keys from it, and a click on an entry's label picks it.
#pragma once

#include "melodex.h"

struct CommandEntry {
    Command command;
    int function_key;  // 1 for F1 ...
    const char* key_name;
    int column;  // where the legend entry starts
    int row;
    const char* text;  // shown after the key name
};

inline constexpr CommandEntry COMMAND_TABLE[] = {
    {CMD_ADD_TO_LIST, 1, "F1", 3, 21, " - Add To List"},
    {CMD_GENERATE_TXT, 2, "F2", 22, 21, " - Generate TXT"},
    {CMD_GENERATE_HTML, 3, "F3", 42, 21, " - Generate HTML"},
    {CMD_NEW_FORMAT, 4, "F4", 63, 21, " - New Format"},
    {CMD_WRITE_DAT, 5, "F5", 8, 23, " - Write .DAT"},
    {CMD_READ_DAT, 6, "F6", 26, 23, " - Read .DAT"},
    {CMD_GET_MPEG_INFO, 7, "F7", 43, 23, " - Get MPEG Info"},
    {CMD_EXIT, 8, "F8", 64, 23, " - Exit"},
};
