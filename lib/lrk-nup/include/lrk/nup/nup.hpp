// The NUP reader: container records and the operations on an opened file.
#pragma once

#include "lrk/nup/container.hpp"
#include "lrk/nup/contents.hpp"
