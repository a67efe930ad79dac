#include "tools/common/table.h"
