#include "tracks/folder_scan.h"

#include <unistd.h>

#include <string>

#include "console/dialog_blocks.h"
#include "console/home_folder.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "console/screen_flush.h"
#include "melodex.h"
#include "tracks/folder_walk.h"
#include "tracks/name_split.h"
#include "tracks/track_list.h"

namespace {

constexpr int PATH_CAPACITY = 40;

// The listing hands its own bytes over: no copy is made of a name until the list keeps it.
void add_name_if_it_fits(std::string_view name, void* context) {
    auto* counts = static_cast<FolderScanCounts*>(context);
    if (name_matches_format(name)) {
        split_and_add_name(name);
    } else {
        ++counts->unmatched;
    }
    ++counts->names;
}

// Between folders the screen catches up, so the count on the status line visibly rises.
bool show_progress(void* /*context*/) {
    console_flush_if_due();
    return true;
}

int scan_with(std::string_view path, bool (*walk)(int, const FolderWalkCallbacks&),
              FolderScanCounts* counts) {
    int fd = open_folder_for_listing(path);
    if (fd < 0) return 0;
    FolderScanCounts ignored;
    walk(fd, FolderWalkCallbacks{add_name_if_it_fits, nullptr, counts ? counts : &ignored,
                                 show_progress});
    close(fd);
    return 1;
}

constexpr Box PATH_BOX{SHORT_BOX, 8, 17, "Enter Path To Search"};

}  // namespace

int scan_folder(std::string_view path) {
    return scan_with(path, walk_folder, nullptr);
}

int scan_folder_tree(std::string_view path) {
    return scan_with(path, walk_folder_tree, nullptr);
}

int add_folder_to_list(std::string_view path, bool with_subfolders, FolderScanCounts* counts) {
    if (!scan_with(path, with_subfolders ? walk_folder_tree : walk_folder, counts)) return 0;
    if (app.convert_underscores) convert_list_underscores();
    pack_track_list();
    return 1;
}

void run_add_to_list_dialog() {
    LineBuffer path;
    path.capacity = PATH_CAPACITY;
    set_attr(ATTR_DIALOG);
    draw_box(PATH_BOX);
    print_at(12, 10, "Enter Path (example: / ) :");
    print_at(54, 12, "(40 Chars Max)");
    if (!required_field(12, 12, path)) {
        close_box(PATH_BOX);
        return;
    }

    hide_cursor();
    set_attr(ATTR_DIALOG);
    print_at(12, 14, "Should Melodex Search Subdirectories As Well? (Y/N):");
    int answer = ask_key(65, 14, "yYnN");
    if (!answer) {
        close_box(PATH_BOX);
        return;
    }

    bool confirmed = confirm_bar(16);
    close_box(PATH_BOX);
    if (!confirmed) return;

    std::string folder = expand_home_folder(std::string_view(path.text, path.result));
    if (folder.back() != '/') folder += '/';
    if (!add_folder_to_list(folder, answer == 'y' || answer == 'Y')) {
        message_box("** ERROR **  Path Not Found!!");
        return;
    }
    log_message("Directory Processed Successfully!");
}
