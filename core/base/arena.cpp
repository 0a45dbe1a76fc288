#include "core/base/arena.h"

#include <cstdlib>
#include <new>

namespace tovra {

void *Arena::allocSlow(size_t size, size_t align) {
    size_t need = size + align + sizeof(Block);
    if (spare_ != nullptr && spare_->size >= need) {
        Block *b = spare_;
        spare_ = b->next;
        b->next = blocks_;
        blocks_ = b;
        cur_ = reinterpret_cast<char *>(b + 1);
        end_ = reinterpret_cast<char *>(b) + b->size;
        return alloc(size, align);
    }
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
    for (Block *list : {blocks_, spare_}) {
        while (list != nullptr) {
            Block *next = list->next;
            std::free(list);
            list = next;
        }
    }
    blocks_ = spare_ = nullptr;
    cur_ = end_ = nullptr;
    reserved_ = 0;
    nextSize_ = 4096;
}

void Arena::rewind(size_t keepBytes) {
    if (reserved_ > keepBytes) {
        release();
        return;
    }
    // The blocks in use, oldest first, then the spares this round did not reach.
    while (blocks_ != nullptr) {
        Block *next = blocks_->next;
        blocks_->next = spare_;
        spare_ = blocks_;
        blocks_ = next;
    }
    cur_ = end_ = nullptr;
}

} // namespace tovra
