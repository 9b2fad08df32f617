// The folder scan and the Add-To-List dialog.
#pragma once

void run_add_to_list_dialog();
