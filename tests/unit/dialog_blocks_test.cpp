/*
 * Draws a dialog box of each style on a fresh screen and reads single cells and a whole top border
 * back to check where the edges and the title land.
 */
#include <gtest/gtest.h>

#include "console/dialog_blocks.h"
#include "console/screen.h"
#include "support/screen_fixture.h"

TEST(DrawBox, BothStylesAreAsWideAsTheirBox) {
    start_fresh_screen();
    set_color(0, 48);
    draw_box(SHORT_BOX, 8, 17, "Enter Path To Search");
    // Columns 10 to 71 are 62 cells: 28 up to the blank after the title, 33 of line and the
    // corner.
    EXPECT_EQ(
        text_at(10, 8, 62), "┌───── Enter Path To Search " + [] {
            std::string s;
            for (int i = 0; i < 33; ++i)
                s += "─";
            return s;
        }() + "┐");
    EXPECT_EQ(text_at(71, 12, 1), "│");
    draw_box(TALL_BOX, 5, 20, "Choose String Fromat");
    EXPECT_EQ(text_at(70, 5, 1), "┐");
    EXPECT_EQ(text_at(12, 20, 1), "└");
    EXPECT_EQ(text_at(70, 20, 1), "┘");
}
