// The screen grid: 25 rows of 80 cells in memory, painted only through these primitives.
// Coordinates are (column, row), 1-based. The terminal backend draws the grid; tests read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;

struct ScreenCell {
    char32_t ch = U' ';
    uint8_t attr = 0;
};

struct Screen {
    ScreenCell cells[SCREEN_ROWS][SCREEN_COLUMNS];
    int cursor_column = 1;  // 1..80
    int cursor_row = 1;     // 1..25; past (80,25) output is dropped
    bool cursor_past_end = false;
    uint8_t attr = 0x07;
    bool cursor_visible = true;
};

// The colour attributes in use (CGA bit order: foreground low nibble, background high).
inline constexpr uint8_t ATTR_BLACK = 0x00;
inline constexpr uint8_t ATTR_DIALOG = 0x30;    // black on cyan
inline constexpr uint8_t ATTR_FIELD = 0x1F;     // bright white on blue
inline constexpr uint8_t ATTR_ALERT = 0x4F;     // bright white on red
inline constexpr uint8_t ATTR_FRAME = 0x0E;     // yellow on black
inline constexpr uint8_t ATTR_TEXT = 0x0F;      // bright white on black
inline constexpr uint8_t ATTR_FAREWELL = 0x07;  // grey on black
// The key names of the main screen's legend share the message box's colours.
inline constexpr uint8_t ATTR_LEGEND_KEY = ATTR_ALERT;

const Screen& console_screen();

void init_console();
void set_cursor(int column, int row);
void set_color(int foreground, int background);
// Sets one of the role attributes below as the colour in effect.
void set_attr(uint8_t attr);
void clear_screen();
void hide_cursor();
void show_cursor();

// Prints bytes at the cursor: valid UTF-8 as its characters, "\n" to column 1 of the next
// row, "\b" one column left; other control bytes as their code page 437 glyphs; a byte of
// invalid UTF-8 as U+FFFD. User texts go through here as data, never as a format.
void print_text(std::string_view text);
// Prints a text that must stay on its row (a log row, a typed name in a dialog): as
// print_text, but a line end or backspace in it shows as its glyph, one cell like any byte.
void print_on_row(std::string_view text);
// print_text at (column, row).
void print_at(int column, int row, std::string_view text);
void print_number(long long value);
// Prints a code page 437 byte (box lines and the like) `count` times as its Unicode glyph.
void print_glyph(unsigned char cp437, int count = 1);
void print_blanks(int count);

char32_t cp437_to_unicode(unsigned char byte);

// Characters in a text as the screen counts them: one per UTF-8 code point, one per byte of
// invalid UTF-8.
int text_cells(std::string_view text);
// The longest start of `text` that holds at most `cells` characters, cut at a boundary.
std::string_view cut_to_cells(std::string_view text, int cells);

// Read-back for tests and snapshots: a row as UTF-8 text, and as one letter per attribute.
std::string screen_row_text(int row);
std::string screen_row_attrs(int row);
char attr_letter(uint8_t attr);
