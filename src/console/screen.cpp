/*
 * Everything printed ends up in one grid in memory. print_text splits its bytes into line ends,
 * backspaces, control glyphs and decoded characters, and put_cell stores each character with the
 * current colour and moves the cursor on. Two things carry over from call to call beside the
 * cursor and colour: whether the cursor has run past the last cell, which drops output until it is
 * placed again, and the cell that a following zero-width character joins. The measuring functions
 * use the same character widths as the printing, so a text cut or padded by them fits its columns.
 */
#include "console/screen.h"

#include "console/utf8.h"

namespace {

Screen grid;

// Code page 437 as Unicode: the glyphs of the control bytes, then 0x80 to 0xFF.
constexpr char32_t CP437_LOW[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
// Entry 0 stands for byte 0x80.
constexpr char32_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The cell a zero-width character joins: the one printed last, while the cursor has not
// been moved since; none otherwise.
ScreenCell* join_cell = nullptr;

// On the last row the cursor stays where it is and only the flag is set; put_cell then drops
// everything until set_cursor names a valid position or the console is set up anew.
void next_row() {
    join_cell = nullptr;
    if (grid.cursor_row >= SCREEN_ROWS) {
        grid.cursor_past_end = true;  // nothing scrolls
        return;
    }
    ++grid.cursor_row;
    grid.cursor_column = 1;
}

// Half a wide character is never left behind: what overwrites one of its cells turns the
// other into a blank.
void break_wide_character_at(ScreenCell* row, int index) {
    // A tail is only ever written to the right of its character, so it can't stand at index 0 and
    // `index - 1` stays on the row.
    if (row[index].wide_tail) {
        row[index - 1] = ScreenCell{U' ', row[index - 1].attr};
    } else if (index + 1 < SCREEN_COLUMNS && row[index + 1].wide_tail) {
        row[index + 1] = ScreenCell{U' ', row[index + 1].attr};
    }
}

void join_previous(char32_t mark) {
    if (!join_cell) return;
    // Marks fill the slots from the front; once all four are taken, a further mark is dropped.
    for (char32_t& slot : join_cell->marks) {
        if (slot == 0) {
            slot = mark;
            return;
        }
    }
}

void put_cell(char32_t ch, int columns = 1) {
    if (grid.cursor_past_end) return;
    if (columns == 0) {
        join_previous(ch);
        return;
    }
    if (columns == 2 && grid.cursor_column == SCREEN_COLUMNS) {
        ch = U' ';  // no room for both halves
        columns = 1;
    }
    ScreenCell* row = grid.cells[grid.cursor_row - 1];
    int index = grid.cursor_column - 1;
    break_wide_character_at(row, index);
    // The second half may land on another wide character. With one in columns 5 and 6 and one in 7
    // and 8, a wide character printed at column 6 blanks columns 5 and 8.
    if (columns == 2) break_wide_character_at(row, index + 1);
    row[index] = ScreenCell{ch, grid.attr};
    if (columns == 2) row[index + 1] = ScreenCell{U' ', grid.attr, true};
    join_cell = &row[index];
    // A wide character printed at column 79 would put the cursor at 81, so it goes to the next row
    // instead; a narrow one there moves it to 80.
    if (grid.cursor_column + columns <= SCREEN_COLUMNS) {
        grid.cursor_column += columns;
    } else {
        next_row();
    }
}

}  // namespace

const Screen& console_screen() {
    return grid;
}

void init_console() {
    grid = Screen{};
    join_cell = nullptr;
}

void set_cursor(int column, int row) {
    // The console takes each coordinate as a 16-bit value and refuses one off the screen.
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
    grid.cursor_column = column;
    grid.cursor_row = row;
    grid.cursor_past_end = false;
    join_cell = nullptr;
}

void set_color(int foreground, int background) {
    // The two values are joined without a shift, so the background must already be in the high
    // nibble: 0x0F and 0x10 give 0x1F.
    grid.attr = static_cast<uint8_t>((foreground | background) & 0xFF);
}

void set_attr(uint8_t attr) {
    grid.attr = attr;
}

void clear_screen() {
    // This colour stays in effect afterwards, black on black, so a caller sets another before
    // printing text that is to be seen.
    set_attr(ATTR_BLACK);
    for (auto& row : grid.cells)
        for (auto& cell : row)
            cell = ScreenCell{U' ', grid.attr};
    set_cursor(1, 1);
}

void hide_cursor() {
    grid.cursor_visible = false;
}
void show_cursor() {
    grid.cursor_visible = true;
}

char32_t cp437_to_unicode(unsigned char byte) {
    if (byte < 0x20) return CP437_LOW[byte];
    if (byte == 0x7F) return U'\u2302';
    if (byte < 0x80) return byte;
    return CP437_HIGH[byte - 0x80];
}

void print_text(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte == '\n') {
            if (!grid.cursor_past_end) next_row();
            ++pos;
        } else if (byte == '\b') {
            // Only the cursor moves; the cell keeps its character until something is printed over
            // it. In column 1 it stays put.
            if (!grid.cursor_past_end && grid.cursor_column > 1) --grid.cursor_column;
            join_cell = nullptr;
            ++pos;
        } else if (is_control_byte(byte)) {
            put_cell(cp437_to_unicode(byte));
            ++pos;
        } else {
            char32_t ch;
            pos += decode_utf8(text, pos, ch);
            ch = shown_character(ch);
            put_cell(ch, character_columns(ch));
        }
    }
}

void print_on_row(std::string_view text) {
    size_t start = 0;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        // Runs between the two special bytes go through print_text whole. "ab\ncd" becomes "ab",
        // the glyph for byte 10 (U+25D9), then "cd".
        if (text[pos] != '\n' && text[pos] != '\b') continue;
        print_text(text.substr(start, pos - start));
        print_glyph(static_cast<unsigned char>(text[pos]));
        start = pos + 1;
    }
    print_text(text.substr(start));
}

void print_at(int column, int row, std::string_view text) {
    set_cursor(column, row);
    print_text(text);
}

void print_number(long long value) {
    print_text(std::to_string(value));
}

void print_glyph(unsigned char cp437, int count) {
    char32_t ch = cp437_to_unicode(cp437);
    for (int i = 0; i < count; ++i)
        put_cell(ch);
}

void print_blanks(int count) {
    for (int i = 0; i < count; ++i)
        put_cell(U' ');
}

// A line end or backspace counts as one cell here, which matches print_on_row but not print_text,
// where neither fills a cell.
int text_cells(std::string_view text) {
    int cells = 0;
    char32_t ch;
    for (size_t pos = 0; pos < text.size();) {
        // The writers measure every name that is not plain ASCII: its ASCII takes no look-up.
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++cells;
            ++pos;
            continue;
        }
        pos += decode_utf8(text, pos, ch);
        cells += character_columns(ch);
    }
    return cells;
}

std::string_view cut_to_cells(std::string_view text, int cells) {
    size_t pos = 0;
    int taken = 0;
    char32_t ch;
    while (pos < text.size()) {
        size_t length = decode_utf8(text, pos, ch);
        int columns = character_columns(ch);
        // A wide character that would cross the limit ends the cut: after three narrow ones with
        // `cells` 4, 3 + 2 is too much and the text stays at three columns. A zero-width one adds
        // 0, so it still fits when the limit is reached.
        if (taken + columns > cells) break;
        taken += columns;
        pos += length;
    }
    return text.substr(0, pos);
}

std::string screen_cells_text(const Screen& screen, int row, int column, int width) {
    std::string out;
    // Only the right edge is checked; `row` must be 1 to 25 and `column` at least 1.
    for (int c = column; c < column + width && c <= SCREEN_COLUMNS; ++c) {
        const ScreenCell& cell = screen.cells[row - 1][c - 1];
        if (cell.wide_tail) continue;
        append_utf8(out, cell.ch);
        for (char32_t mark : cell.marks) {
            if (mark == 0) break;
            append_utf8(out, mark);
        }
    }
    return out;
}

// ATTR_LEGEND_KEY has the same value as ATTR_ALERT, so legend keys read back as 'r' too.
char attr_letter(uint8_t attr) {
    switch (attr) {
        case ATTR_BLACK:
            return '.';
        case ATTR_DIALOG:
            return 'c';
        case ATTR_FIELD:
            return 'b';
        case ATTR_ALERT:
            return 'r';
        case ATTR_FRAME:
            return 'y';
        case ATTR_TEXT:
            return 'w';
        case ATTR_FAREWELL:
            return 'g';
        default:
            return '#';
    }
}
