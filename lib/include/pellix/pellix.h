#pragma once

// The whole exported interface of pellix.
#include <pellix/export.h>
#include <pellix/cstring.h>
#include <pellix/regexp.h>
#include <pellix/date.h>
#include <pellix/time.h>
#include <pellix/array.h>
#include <pellix/dir.h>
#include <pellix/getopt.h>
#include <pellix/conditio.h>
#include <pellix/tracer.h>
#include <pellix/utf8.h>
