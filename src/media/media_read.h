// Reading what a file holds: one open and one fstat, then the parts asked for, each by its
// reader (the tags by the tag reader, the facts by the reader of the file's format).
#pragma once

#include <cstdint>

#include "media/media_file.h"

enum MediaPart : unsigned { MEDIA_TAGS = 1, MEDIA_FACTS = 2 };

// Opens `name` in the folder `folder_fd` (AT_FDCWD: relative to the working folder, or an
// absolute path) without blocking on a pipe or a device, takes its stamp and reads the
// `parts` asked for into `file`. Returns 1 when the file was opened and is a regular file;
// else 0, with `error` set and each part asked for READ_FAILED.
int read_media_file(int folder_fd, const char* name, unsigned parts, MediaFile& file);

// The same for a file open as `fd`, whose stamp is in `file` already.
void read_media_parts(int fd, const char* name, unsigned parts, MediaFile& file);

// The stamp of an fstat or fstatat result.
struct stat;
FileStamp file_stamp(const struct stat& status);
// The same of a statx result (which must hold the basic fields).
struct statx;
FileStamp file_stamp(const struct statx& status);
// The stamp of the regular file `name` of the folder `folder_fd` as its lookup brought it
// (statx without a sync: asking the file system once more would cost a second round trip on
// a network share); false when it is not found or not a regular file.
bool file_stamp_now(int folder_fd, const char* name, FileStamp& stamp);
