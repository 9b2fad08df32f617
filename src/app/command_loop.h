// The main screen's command loop: which command a key picks, and running it.
#pragma once

#include "melodex.h"

// Waits at the main screen for a key of the command table and returns its command.
Command read_command_key();
void dispatch_command(Command command);
