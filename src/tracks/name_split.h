// Applies the search format to one file name.
#pragma once

#include <string_view>

bool name_matches_format(std::string_view name);
void split_and_add_name(std::string_view name);
