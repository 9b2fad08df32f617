// A leading "~" in a typed path, as a shell reads it.
#pragma once

#include <string>
#include <string_view>

// "~" and "~/..." become $HOME (or, without it, the user's home from the password database),
// "~name" and "~name/..." that user's home. Anything else, and a "~name" of no known user,
// comes back as typed.
std::string expand_home_folder(std::string_view typed);
