// The farewell screen shown by F8.
#pragma once

void show_farewell();
// The farewell text, printed on the screen and once more in the shell after leaving.
const char* farewell_text();
