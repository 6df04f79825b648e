#pragma once

// The library is built with hidden visibility; PELLIX_API marks what it exports.
#if defined(PELLIX_BUILDING)
#define PELLIX_API __attribute__((visibility("default")))
#else
#define PELLIX_API
#endif
