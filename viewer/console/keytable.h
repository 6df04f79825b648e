#pragma once

#include <cstddef>

// One entry of a command table: a key code and the small function that acts on it.
template <typename Handler>
struct KeyBinding {
    int key;
    Handler handler;
};

// The handler bound to key in table, or null when the table does not know it.
template <typename Handler, std::size_t N>
Handler findBinding(const KeyBinding<Handler> (&table)[N], int key)
{
    for (const KeyBinding<Handler>& binding : table)
        if (binding.key == key)
            return binding.handler;
    return nullptr;
}
