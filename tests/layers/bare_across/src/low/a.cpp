#include "cp437.h"
