#include "core/base/arena.h"

#include <cstdlib>
#include <new>

namespace tovra {

void *Arena::allocSlow(size_t size, size_t align) {
    size_t need = size + align + sizeof(Block);
    size_t blockSize = nextSize_;
    while (blockSize < need)
        blockSize *= 2;
    if (nextSize_ < (size_t(1) << 20))
        nextSize_ *= 2;
    auto *b = static_cast<Block *>(std::malloc(blockSize));
    if (b == nullptr)
        throw std::bad_alloc();
    b->next = blocks_;
    b->size = blockSize;
    blocks_ = b;
    reserved_ += blockSize;
    cur_ = reinterpret_cast<char *>(b + 1);
    end_ = reinterpret_cast<char *>(b) + blockSize;
    return alloc(size, align);
}

void Arena::release() {
    while (blocks_ != nullptr) {
        Block *next = blocks_->next;
        std::free(blocks_);
        blocks_ = next;
    }
    cur_ = end_ = nullptr;
    reserved_ = 0;
    nextSize_ = 4096;
}

} // namespace tovra
