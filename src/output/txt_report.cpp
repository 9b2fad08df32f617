// Not built yet.
#include "output/txt_report.h"

void run_txt_report_dialog() {}
