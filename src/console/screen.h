// The screen grid: 25 rows of 80 cells in memory, painted only through these primitives.
// Coordinates are (column, row), 1-based. The terminal backend draws the grid; tests read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;

// Zero-width characters (combining marks, a joiner) ride on the cell before them, as many
// as a terminal cell holds besides its character.
inline constexpr int CELL_MARKS = 4;

// One terminal column. A wide character fills two: its own cell and a `wide_tail` after it,
// which holds a blank in the same colour and is never drawn by itself.
struct ScreenCell {
    char32_t ch = U' ';
    uint8_t attr = 0;
    bool wide_tail = false;
    char32_t marks[CELL_MARKS] = {};  // 0 after the last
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
// invalid UTF-8, and a C1 control, as U+FFFD. A wide character takes two columns (a blank
// where only one is left on the row), a zero-width one joins the cell printed just before it
// and is dropped where there is none. User texts go through here as data, never as a format.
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

// Terminal columns of a text as the screen shows it (see character_columns in utf8.h).
int text_cells(std::string_view text);
// The longest start of `text` that takes at most `cells` columns, cut at a character
// boundary, with the zero-width characters that follow its last character.
std::string_view cut_to_cells(std::string_view text, int cells);

// Read-back for tests and snapshots: columns `column` to `column + width - 1` of a row of
// `screen` as UTF-8 text (a wide character whose first column is among them once, its tail
// cell left out, so the text is as wide as the columns), and the letter of an attribute.
std::string screen_cells_text(const Screen& screen, int row, int column, int width);
char attr_letter(uint8_t attr);
