/*
 * Shows the farewell screen, waits for a key and gives the same text to the caller for the shell.
 */
#include <string>

#include "app/farewell.h"
#include "console/keys.h"
#include "console/screen.h"
#include "melodex.h"

namespace {

const std::string& farewell_lines() {
    // Built on the first call and kept until the program ends, so the pointer from farewell_text
    // stays valid.
    static const std::string text =
        std::string("Thank You For Using ") + PROGRAM_BANNER + "\n" + "Coded By " + MAKER_NAME +
        "\n" +
        "\n"
        "Melodex is free software: use it, copy it and share it as you like.\n"
        "Comments, ideas and bug reports are welcome: you will find the developers'\n"
        "contact address on the Melodex website given below.\n"
        "Everything Melodex can do is described in MANUAL.TXT, which comes with the\n"
        "program.\n"
        "\nPlease visit the website at " +
        WEB_SITE +
        "\n"
        "to check for any future releases and sourcecode download!\n\n";
    return text;
}

}  // namespace

const char* farewell_text() {
    return farewell_lines().c_str();
}

void show_farewell() {
    clear_screen();
    set_attr(ATTR_FAREWELL);
    print_text(farewell_lines());
    // Printed apart from farewell_lines, so that the copy for the shell does not ask for a key.
    print_text("Press Any Key To Exit ...");
    console_read_keypress();
    print_text("\n\n");
    show_cursor();
}
