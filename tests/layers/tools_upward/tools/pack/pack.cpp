#include "formats/layout.h"
#include "shell/magazine.h"
