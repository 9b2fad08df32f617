#pragma once

void run_html_report_dialog();
