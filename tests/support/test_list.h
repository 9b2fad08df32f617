// A list for the writers' and dialogs' tests, built as the program builds one: through
// add_track under the given sort method, so it is in order and without duplicates. The list
// is emptied when the TestList goes.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "melodex.h"
#include "tracks/track_list.h"

struct TestList {
    explicit TestList(std::initializer_list<std::pair<std::string, std::string>> pairs,
                      SortMethod method = SORT_BY_TITLE) {
        clear_track_list();
        app.sort_method = method;
        for (const auto& [title, artist] : pairs)
            add_track(title, artist);
    }
    void add(const std::string& title, const std::string& artist) { add_track(title, artist); }
    ~TestList() { clear_track_list(); }
};
