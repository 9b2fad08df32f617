// The audio facts of a file, by the reader of its format: our MPEG reader for MPEG audio.
#pragma once

#include <cstdint>

#include "media/media_file.h"

// Reads the facts of the open file `fd` (`name` says its type by its ending; `size` bytes
// long) into `facts`. Returns READ_DONE with facts.format FORMAT_NONE when no audio was
// found, READ_DONE with the facts, or READ_FAILED when the file could not be read. `head`,
// when given, holds the file's first bytes, read already for another reader.
struct FileHead;
ReadState read_audio_facts(int fd, const char* name, uint64_t size, AudioFacts& facts,
                           const FileHead* head = nullptr);
