#include "shell/magazine.h"
