// The compact JSON text of a value as the UI language writes it: numbers in plain decimal
// (no exponent, no fraction when integral), a non-finite float as null because JSON has no
// form for it, strings with the escapes for quote, backslash and control bytes.
#pragma once

#include "core/base/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovra::ui {

void writeJson(std::string &out, const json::Value &v);

// Where the containers already written into one output text stand in it, so that a value
// holding them again copies their text instead of writing it anew (a UI node's text holds the
// texts of every node below it). Valid for that one text, only ever appended to, while the
// values written live unchanged.
class WrittenSpans {
public:
    struct Span {
        size_t at, size;
    };
    const Span *find(const json::Value &container) const;
    void add(const json::Value &container, Span span);
    // Where v's text stands in out: a container already written there, else v written at its
    // end (copying the containers inside it already written).
    Span place(std::string &out, const json::Value &v);
    // Forgets every span, keeping the table's memory when it is at most `keepBytes`.
    void clear(size_t keepBytes);
    size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

private:
    // Open addressing on the container's storage address and size; a null address is free.
    struct Slot {
        const void *items = nullptr;
        uint32_t size = 0;
        Span span{};
    };
    static bool keyOf(const json::Value &container, const void *&items, uint32_t &size);
    size_t slotOf(const void *items, uint32_t size) const;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};


} // namespace tovra::ui
