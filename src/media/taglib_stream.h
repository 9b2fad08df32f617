// TagLib reads a file through this stream: an open descriptor whose length is taken once,
// read with pread in large blocks, so that a tag costs as few system calls (and round trips
// on a network share) as its size needs, and nothing is read past the file's end.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>
#include <memory>

struct FileHead;

// TagLib's own stream interface, over a descriptor the caller keeps open; read only.
class DescriptorStream : public TagLib::IOStream {
  public:
    // `head`, when given, holds the file's first bytes, read already for another reader.
    DescriptorStream(int fd, const char* name, uint64_t size, const FileHead* head = nullptr);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position from) override;
    long tell() const override;
    long length() override;
    void truncate(long) override {}

  private:
    int fd_;
    const char* name_;
    const FileHead* head_;
    long size_;
    long position_ = 0;
    long block_start_ = 0;  // the block read last, kept for the small reads that follow
    long block_size_ = 0;
    std::unique_ptr<char[]> block_;  // not cleared first: pread fills what counts
    long block_capacity_ = 0;
};
