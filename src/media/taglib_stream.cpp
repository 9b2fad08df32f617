#include "media/taglib_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "media/file_head.h"

namespace {

// Tags are read in blocks of this size: most tags, and the headers TagLib looks for at the
// end of a file, fit in one.
constexpr long BLOCK_BYTES = 64 * 1024;

}  // namespace

DescriptorStream::DescriptorStream(int fd, const char* name, uint64_t size, const FileHead* head)
    : fd_(fd),
      name_(name),
      head_(head),
      size_(size > LONG_MAX ? LONG_MAX : static_cast<long>(size)) {}

TagLib::FileName DescriptorStream::name() const {
    return name_;
}

TagLib::ByteVector DescriptorStream::readBlock(unsigned long length) {
    long wanted = std::min(static_cast<long>(std::min<unsigned long>(length, LONG_MAX)),
                           std::max(0L, size_ - position_));
    TagLib::ByteVector bytes;
    if (wanted <= 0) return bytes;
    if (head_ && wanted <= static_cast<long>(head_->filled) &&
        position_ <= static_cast<long>(head_->filled) - wanted) {
        bytes.setData(reinterpret_cast<const char*>(head_->bytes.get()) + position_,
                      static_cast<unsigned>(wanted));
        position_ += wanted;
        return bytes;
    }
    if (position_ < block_start_ || position_ + wanted > block_start_ + block_size_) {
        // A read the block does not hold: a large one is read as it is, a small one brings
        // the block that begins at it.
        long reach = std::min(std::max(wanted, BLOCK_BYTES), size_ - position_);
        if (reach > block_capacity_) {
            block_.reset(new char[static_cast<size_t>(reach)]);
            block_capacity_ = reach;
        }
        long filled = 0;
        while (filled < reach) {
            ssize_t got = pread(fd_, block_.get() + filled, static_cast<size_t>(reach - filled),
                                position_ + filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // an error, or a file that shrank: what was read counts
            filled += got;
        }
        block_start_ = position_;
        block_size_ = filled;
        wanted = std::min(wanted, filled);
        if (wanted <= 0) return bytes;
    }
    bytes.setData(block_.get() + (position_ - block_start_), static_cast<unsigned>(wanted));
    position_ += wanted;
    return bytes;
}

void DescriptorStream::seek(long offset, Position from) {
    long base = from == Beginning ? 0 : from == Current ? position_ : size_;
    long target = 0;
    // A damaged tag can ask for any offset: past the end is the end, and nothing wraps.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : LONG_MAX;
    position_ = std::clamp(target, 0L, size_);
}

long DescriptorStream::tell() const {
    return position_;
}

long DescriptorStream::length() {
    return size_;
}
