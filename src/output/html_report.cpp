// Not built yet.
#include "output/html_report.h"

void run_html_report_dialog() {}
