// The audio facts of every format but MPEG audio, from TagLib's audio properties (accurate
// read style), mended where a format's own fields say better.
#pragma once

#include <cstdint>

#include "media/media_file.h"

// Fills `facts` from the open file `fd` (`name` says its type by its ending; `size` bytes
// long; `head` holds its first bytes where given); false when TagLib takes no such file or
// finds no audio in it.
struct FileHead;
bool read_taglib_facts(int fd, const char* name, uint64_t size, AudioFacts& facts,
                       const FileHead* head = nullptr);
