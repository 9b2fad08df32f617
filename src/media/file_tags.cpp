#include "media/file_tags.h"

ReadState read_file_tags(int, const char*, uint64_t, FileTags&) {
    return READ_DONE;
}
