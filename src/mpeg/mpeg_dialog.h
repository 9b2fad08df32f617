/*
 * Lets the user pick a file and shows its MPEG details.
 */
#pragma once

void run_mpeg_info_dialog();
