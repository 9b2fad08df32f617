// The tag reader: the title and the artist a file's tags give, by the tag rules.
#pragma once

#include <cstdint>

#include "media/media_file.h"

// Reads the tags of the open file `fd` (`name` says its type by its ending; `size` bytes
// long) into `tags`, from `head` where it holds the bytes. Returns READ_DONE (the tags may
// still be empty) or READ_FAILED.
struct FileHead;
ReadState read_file_tags(int fd, const char* name, uint64_t size, FileTags& tags,
                         const FileHead* head = nullptr);
