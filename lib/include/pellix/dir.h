#pragma once

#include <pellix/export.h>
