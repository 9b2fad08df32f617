#include "console/key_script.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/keys.h"
#include "console/terminal.h"

namespace {

bool script_active = false;
std::string script;
size_t script_pos = 0;
int underflows = 0;
size_t values_read = 0;  // scripted values read, underflows included
void (*script_hook)(size_t) = nullptr;

// A dialog that keeps reading long after its script has run out never ends: stop the run
// rather than spin, so a test or a fuzzer sees it.
constexpr int UNDERFLOW_LIMIT = 100000;

int underflow_value() {
    if (++underflows > UNDERFLOW_LIMIT) {
        std::fputs("melodex: a dialog kept reading keys after its script ended\n", stderr);
        std::abort();
    }
    return underflows % 2 == 1 ? KEY_ESC_VALUE : KEY_ENTER_VALUE;
}

}  // namespace

void console_set_script(std::string_view values) {
    script_active = true;
    script.assign(values);
    script_pos = 0;
    underflows = 0;
    values_read = 0;
}

int console_script_underflows() {
    return underflows;
}

void console_set_script_hook(void (*hook)(size_t)) {
    script_hook = hook;
}

bool key_script_in_use() {
    return script_active || !terminal_is_open();
}

int key_script_next() {
    if (script_hook) script_hook(values_read);
    ++values_read;
    if (script_active && script_pos < script.size())
        return static_cast<unsigned char>(script[script_pos++]);
    return underflow_value();
}

bool key_script_waiting() {
    return script_active && script_pos < script.size();
}

int key_script_peek() {
    return static_cast<unsigned char>(script[script_pos]);
}
