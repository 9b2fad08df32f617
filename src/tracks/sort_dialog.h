// The sort method dialog: by title or by artist, chosen while the list is empty.
#pragma once

void run_sort_dialog();
