// The console kit on arbitrary key streams, run on the screen grid: read_line, input_field,
// required_field, ask_key, confirm_bar, wait_for_enter_label, message_box and log_message. Each
// call returns (a dialog that reads on after its keys ran out is stopped by the key script),
// the cursor stays on the grid, nothing is written outside the cells the call owns, and what a
// field shows is what it answers.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/main_screen.h"
#include "checks.h"
#include "console/dialog_blocks.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/utf8.h"
#include "melodex.h"

namespace {

// The field shows the answer from its first cell, each character in its columns (a control
// byte as its code page 437 glyph, a C1 control as U+FFFD, a wide character in two, a zero-width
// one riding on the character before it, as many as a cell holds), and after it only blanks or what
// was there before.
void check_field_shows(const GridCopy& before, int column, int row, int width,
                       const std::string& text) {
    const Screen& screen = console_screen();
    std::string expected;
    bool has_base = false;
    int marks = 0;
    for (size_t pos = 0; pos < text.size();) {
        auto byte = static_cast<unsigned char>(text[pos]);
        char32_t ch;
        if (byte < 0x20) {
            ch = cp437_to_unicode(byte);
            ++pos;
        } else {
            pos += decode_utf8(text, pos, ch);
            ch = shown_character(ch);
        }
        if (character_columns(ch) == 0) {
            if (!has_base || marks == CELL_MARKS) continue;
            ++marks;
        } else {
            has_base = true;
            marks = 0;
        }
        append_utf8(expected, ch);
    }
    int used = text_cells(text);
    if (used > width) fuzz_fault("the answer is longer than its field");
    std::string shown = screen_cells_text(screen, row, column, used);
    if (shown != expected)
        fuzz_fault("the field does not show the answer: \"" + shown + "\" for \"" + expected +
                   "\"");
    for (int cell = column + used; cell < column + width; ++cell) {
        char32_t after = screen.cells[row - 1][cell - 1].ch;
        if (after != U' ' && after != before.cells[row - 1][cell - 1].ch)
            fuzz_fault("the field shows more than the answer");
    }
}

void check_answer(const LineBuffer& buffer, const char* text, int capacity) {
    if (!text) {
        if (buffer.result != LINE_CANCELLED) fuzz_fault("ESC without the cancelled result");
        return;
    }
    if (text != buffer.text) fuzz_fault("the answer is not the buffer's text");
    size_t length = std::strlen(text);
    if (length != static_cast<size_t>(buffer.result) ||
        text_cells(std::string_view(text, length)) > capacity || length > LINE_CAPACITY_LIMIT)
        fuzz_fault("the result byte does not match the text");
    std::string_view answer(text, length);
    for (size_t pos = 0; pos < answer.size();) {
        auto byte = static_cast<unsigned char>(answer[pos]);
        char32_t ch;
        size_t used = decode_utf8(answer, pos, ch);
        if (byte >= 0x80 && (used < 2 || ch == REPLACEMENT_CHARACTER))
            fuzz_fault("the answer holds a byte of invalid UTF-8");
        if (byte < 0x80 && (byte < 0x09 || (byte > 0x0C && byte < 0x20) || byte == 0x7F))
            fuzz_fault("the answer holds a control key");
        pos += used;
    }
}

void fuzz_line(int kind, FuzzReader& input) {
    int capacity = input.byte() % SCREEN_COLUMNS;
    int cells = capacity;
    int row = 1 + input.byte() % SCREEN_ROWS;
    int column = 1 + input.byte() % SCREEN_COLUMNS;
    // Every field of the program ends before the last column: a character echoed there moves
    // the cursor to the next row, where a backspace cannot follow it.
    if (column + cells > SCREEN_COLUMNS) column = SCREEN_COLUMNS - cells;
    if (column < 1) column = 1;
    console_set_script(input.rest());
    GridCopy before = copy_grid();
    LineBuffer buffer;
    buffer.capacity = capacity;
    const char* text = nullptr;
    if (kind == 0) {
        set_cursor(column, row);
        text = read_line(buffer);
    } else if (kind == 1) {
        text = input_field(column, row, buffer);
    } else {
        text = required_field(column, row, buffer);
        if (text && buffer.result == 0) fuzz_fault("required_field gave an empty answer");
    }
    check_cursor();
    check_answer(buffer, text, cells);
    check_unchanged_outside(before, column, row, column + cells - 1, row, "a line field");
    if (text) check_field_shows(before, column, row, cells, text);
}

void fuzz_ask_key(FuzzReader& input) {
    int row = 1 + input.byte() % SCREEN_ROWS;
    int column = 1 + input.byte() % SCREEN_COLUMNS;
    std::string keys(input.until(std::string_view("\n", 1)).substr(0, 8));
    for (char& key : keys)
        key = static_cast<char>(0x21 + static_cast<unsigned char>(key) % 94);
    console_set_script(input.rest());
    GridCopy before = copy_grid();
    int answer = ask_key(column, row, keys);
    check_cursor();
    check_unchanged_outside(before, column, row, column, row, "ask_key");
    if (answer == 0) return;
    if (keys.find(static_cast<char>(answer)) == std::string::npos)
        fuzz_fault("ask_key answered a key it was not asked for");
    if (console_screen().cells[row - 1][column - 1].ch != static_cast<char32_t>(answer))
        fuzz_fault("ask_key does not show its answer");
}

void fuzz_confirm_bar(FuzzReader& input) {
    int row = 1 + input.byte() % SCREEN_ROWS;
    console_set_script(input.rest());
    GridCopy before = copy_grid();
    confirm_bar(row);
    check_cursor();
    check_unchanged_outside(before, 23, row, 60, row, "confirm_bar");
}

void fuzz_message_box(FuzzReader& input) {
    std::string text(input.until(std::string_view("\n", 1)));
    console_set_script(input.rest());
    GridCopy before = copy_grid();
    message_box(text);
    check_cursor();
    // The box lies inside the log's rows, and the log is repainted when it closes.
    check_unchanged(before, "message_box");
}

void fuzz_log(FuzzReader& input) {
    GridCopy before = copy_grid();
    while (!input.done()) {
        log_message(input.until(std::string_view("\n", 1)));
        check_cursor();
        check_unchanged_outside(before, 5, LOG_FIRST_ROW, 77, LOG_FIRST_ROW + LOG_ROWS - 1,
                                "log_message");
    }
    for (const std::string& row : app.message_log.rows)
        if (text_cells(row) > LOG_TEXT_LIMIT) fuzz_fault("a log row longer than 72 characters");
    GridCopy logged = copy_grid();
    redraw_log();
    check_unchanged(logged, "the log on screen against redraw_log");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader input{data, size};
    start_fuzz_run();
    switch (input.byte() % 8) {
        case 0:
            fuzz_line(0, input);
            break;
        case 1:
            fuzz_line(1, input);
            break;
        case 2:
            fuzz_line(2, input);
            break;
        case 3:
            fuzz_ask_key(input);
            break;
        case 4:
            fuzz_confirm_bar(input);
            break;
        case 5:
            fuzz_message_box(input);
            break;
        case 6: {
            console_set_script(input.rest());
            GridCopy before = copy_grid();
            wait_for_enter_label(60, 15);
            check_unchanged(before, "wait_for_enter_label");
            break;
        }
        default:
            fuzz_log(input);
            break;
    }
    check_cursor();
    return 0;
}
