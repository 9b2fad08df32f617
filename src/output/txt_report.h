#pragma once

void run_txt_report_dialog();
