#pragma once

void run_sort_dialog();
