// The search formats and the two dialogs that set one.
#pragma once

void run_format_dialog();
int run_custom_format_dialog();
