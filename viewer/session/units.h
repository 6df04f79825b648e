#pragma once

#include <compare>
#include <cstdint>
#include <ostream>

// A count in one unit: made from a bare number only by name, read back
// through value, and added to, taken from and compared with counts of the
// same unit alone. A byte offset cannot stand where a cell column is wanted
// without a visible conversion.
template <typename Unit>
struct Quantity {
    std::int64_t value = 0;

    constexpr Quantity() = default;
    constexpr explicit Quantity(std::int64_t n) : value(n) {}

    constexpr auto operator<=>(const Quantity&) const = default;
    constexpr Quantity operator+(Quantity other) const { return Quantity(value + other.value); }
    constexpr Quantity operator-(Quantity other) const { return Quantity(value - other.value); }
    constexpr Quantity& operator+=(Quantity other) { value += other.value; return *this; }
    constexpr Quantity& operator-=(Quantity other) { value -= other.value; return *this; }

    friend std::ostream& operator<<(std::ostream& out, Quantity q) { return out << q.value; }
};

// A byte's offset in a line's text, from 0 at the line's start.
using ByteOffset = Quantity<struct ByteOffsetUnit>;
// A cell's column in the cells a line is shown in, from 0 at the line's
// first cell (not the screen's column).
using CellColumn = Quantity<struct CellColumnUnit>;
// A line of a buffer's text, from 0.
using LineNumber = std::int64_t;
