/*
 * Path separator for builds on POSIX systems.
 */
#include "app/core/path_delim.h"

const char kPathDelim = '/';
